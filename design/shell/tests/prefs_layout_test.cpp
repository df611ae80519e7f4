// The preferences record is the bytes of the file MainPrefs-979: values stored
// through the record's fields must appear at the file offsets, little-endian,
// and nowhere else. The reader here works on raw bytes at literal offsets,
// independent of the record's declaration.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "design/shell/globals.h"
#include "zef/zef.h"
#include "design/shell/prefs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the whole object representation, padding included, so any hole between fields reaches the
// checks as ordinary bytes and can be counted. This needs a record that memcpy may copy, with no
// pointers or owned strings in it.
Bytes BytesOf(const PrefsRec& rec) {
  Bytes b(sizeof rec);
  std::memcpy(b.data(), &rec, sizeof rec);
  return b;
}

// Puts the low byte first by arithmetic, so the result doesn't depend on the host's byte order:
// bytes 0x34, 0x12 give 0x1234. The at() calls throw on an offset past the record, which fails the
// test instead of reading stray memory.
uint16_t U16At(const Bytes& b, size_t off) {
  return static_cast<uint16_t>(b.at(off) | (b.at(off + 1) << 8));
}
int16_t I16At(const Bytes& b, size_t off) { return static_cast<int16_t>(U16At(b, off)); }
uint32_t U32At(const Bytes& b, size_t off) {
  // The bytes are widened to uint32_t before shifting. A plain uint8_t promotes to int, and a top
  // byte of 0x80 or more shifted by 24 would run into the sign bit.
  return static_cast<uint32_t>(b.at(off)) | static_cast<uint32_t>(b.at(off + 1)) << 8 |
         static_cast<uint32_t>(b.at(off + 2)) << 16 | static_cast<uint32_t>(b.at(off + 3)) << 24;
}
double F64At(const Bytes& b, size_t off) {
  uint64_t v = 0;
  // Works from the highest byte down, so the byte at off + 7, which holds the sign and the top of
  // the exponent, ends up in the top bits of v.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b.at(off + static_cast<size_t>(i));
  return std::bit_cast<double>(v);
}

// A zeroed record on the heap (22 KB).
std::unique_ptr<PrefsRec> ZeroRec() {
  auto rec = std::make_unique<PrefsRec>();
  // Clears padding as well as fields, whatever the record's own initialisers put there. The tests
  // that expect untouched bytes to be 0 depend on it.
  std::memset(rec.get(), 0, sizeof(PrefsRec));
  return rec;
}

TEST(PrefsLayout, ScalarFieldsLandAtTheirFileOffsets) {
  auto rec = ZeroRec();
  PrefsRec& p = *rec;
  // The values are chosen to expose mistakes: negative ones show the sign is kept, 0x1234 and
  // 0x11223344 show byte order, and neighbouring single bytes differ so that swapped fields are
  // noticed.
  p.version = PREFS_VERSION;
  p.main_x = -50;
  p.main_y = 0x1234;
  p.main_width = 1000;
  p.main_height = 700;
  p.units_system = 1;
  p.unit_in_system = 0xA1;
  p.whole_image_undo = 0xA2;
  p.save_reminder_minutes = -3;
  p.pressure_curve[0] = 0xB0;
  p.pressure_curve[255] = 0xB1;
  p.tone_curve[0] = 0xC0;
  p.tone_curve[255] = 0xC1;
  std::strcpy(p.chart_name, "Basic");
  p.spare_text[0] = 'Q';
  p.flags = PREFS_DEFAULT_FLAGS | PREFS_SESSION;
  p.density = 100;
  p.mask_color_1 = 0x11223344;
  p.mask_color_2 = 0x00FF00FF;
  p.text_box_count = -7;
  p.printer = 0xD0;
  p.box_flags = 0xD1;
  p.caption_on = 0xD2;
  p.text_mm = 3;
  p.caption_pos = 1;
  std::strcpy(p.caption, "$n printed using Velmora III");
  // Set after the strcpy, and far beyond the text's NUL, so the start and the last byte of the
  // caption can both be checked. The caption covers offsets 22017 to 22271, which puts the first
  // double at 22272, a multiple of 8.
  p.caption[PREFS_CAPTION_SIZE - 1] = 'Z';
  p.box_w = 20.0;
  p.box_h = 15.0;
  p.gap_x = 2.0;
  // All four doubles are exact in binary, -0.125 being -1/8, so they can be compared for equality
  // after the round trip through bytes.
  p.gap_y = -0.125;

  const Bytes b = BytesOf(p);
  // The last double starts at 22296 and takes 8 bytes, giving 22304. It must be an ASSERT, because
  // the checks below index b with [] and would run off the end of a shorter record.
  ASSERT_EQ(b.size(), 22304u);
  EXPECT_EQ(I16At(b, 0), 979);
  EXPECT_EQ(b[0], 0xD3);  // 979 = 0x03D3, low byte first
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(I16At(b, 2), -50);
  EXPECT_EQ(b[4], 0x34);
  EXPECT_EQ(b[5], 0x12);
  EXPECT_EQ(I16At(b, 6), 1000);
  EXPECT_EQ(I16At(b, 8), 700);
  EXPECT_EQ(b[238], 1);
  EXPECT_EQ(b[239], 0xA1);
  EXPECT_EQ(b[240], 0xA2);
  EXPECT_EQ(b[241], 0);
  EXPECT_EQ(I16At(b, 242), -3);
  EXPECT_EQ(b[244], 0xB0);
  EXPECT_EQ(b[499], 0xB1);
  EXPECT_EQ(b[500], 0xC0);
  EXPECT_EQ(b[755], 0xC1);
  // Six bytes are the five letters and the terminating NUL. The caption check likewise compares 28
  // characters and the NUL, 29 bytes.
  EXPECT_EQ(std::memcmp(&b[756], "Basic", 6), 0);
  EXPECT_EQ(b[796], 'Q');
  // Pins the flag constants by value as well as their place: renumbering a bit would change the
  // meaning of preference files already on disk.
  EXPECT_EQ(U16At(b, 876), 0x0971);
  EXPECT_EQ(b[878], 100);
  EXPECT_EQ(U32At(b, 880), 0x11223344u);
  EXPECT_EQ(b[880], 0x44);
  EXPECT_EQ(U32At(b, 884), 0x00FF00FFu);
  EXPECT_EQ(I16At(b, 13688), -7);
  EXPECT_EQ(b[22012], 0xD0);
  EXPECT_EQ(b[22013], 0xD1);
  EXPECT_EQ(b[22014], 0xD2);
  EXPECT_EQ(b[22015], 3);
  EXPECT_EQ(b[22016], 1);
  EXPECT_EQ(std::memcmp(&b[22017], "$n printed using Velmora III", 29), 0);
  EXPECT_EQ(b[22017 + 254], 'Z');  // the caption's last byte, just before the f64s
  EXPECT_EQ(F64At(b, 22272), 20.0);
  EXPECT_EQ(F64At(b, 22280), 15.0);
  EXPECT_EQ(F64At(b, 22288), 2.0);
  EXPECT_EQ(F64At(b, 22296), -0.125);
}

TEST(PrefsLayout, WindowRecordsSitTenBytesApartInFileOrder) {
  auto rec = ZeroRec();
  PrefsRec& p = *rec;
  // Lists the records in file order, so recs[k - 1] is record k. A record added to the count but
  // not here would leave a null pointer for the loop to write through.
  PrefsWindowRec* recs[PREFS_WINDOW_RECORDS] = {
      &p.win_check,       &p.win_separation,   &p.win_color_editor, &p.win_output_status,
      &p.win_area_icons,  &p.win_transparency, &p.win_coords,       &p.win_atlas,
      &p.win_chart,       &p.win_current_color, &p.win_navigator,   &p.win_screen_panel,
      &p.win_color_table, &p.win_graphic_context};
  for (int k = 1; k <= PREFS_WINDOW_RECORDS; ++k) {
    PrefsWindowRec& w = *recs[k - 1];
    // Each value is derived from k, so a record found in another's place gives itself away. Record
    // 7 gets x -7, y 700, width 1007, height 2007, open 7 and flags 0x87.
    w.x = static_cast<int16_t>(-k);
    w.y = static_cast<int16_t>(100 * k);
    w.width = static_cast<int16_t>(1000 + k);
    w.height = static_cast<int16_t>(2000 + k);
    w.open = static_cast<uint8_t>(k);
    w.flags = static_cast<uint8_t>(0x80 | k);
  }
  const Bytes b = BytesOf(p);
  for (int k = 1; k <= PREFS_WINDOW_RECORDS; ++k) {
    SCOPED_TRACE(k);
    // The version and the four main window values fill bytes 0 to 9, so record 1 starts at 10.
    // Record 14 starts at 10 + 130 = 140.
    const size_t off = 10 + 10 * static_cast<size_t>(k - 1);
    EXPECT_EQ(I16At(b, off), -k);
    EXPECT_EQ(I16At(b, off + 2), 100 * k);
    EXPECT_EQ(I16At(b, off + 4), 1000 + k);
    EXPECT_EQ(I16At(b, off + 6), 2000 + k);
    EXPECT_EQ(b[off + 8], k);
    EXPECT_EQ(b[off + 9], 0x80 | k);
  }
  // The graphic-context panel's record is bytes 140 to 149.
  EXPECT_EQ(b[148], 14);
  EXPECT_EQ(b[150], 0);  // the open-dialog state starts untouched
  // Two values share one byte. Packing 1 and 2 must give exactly 0x0A, and the two readers must
  // return them in the same order, since saved files hold the packed form.
  EXPECT_EQ(PrefsAtlasFlags(1, 2), 0x0A);
  EXPECT_EQ(PrefsAtlasType(0x0A), 1);
  EXPECT_EQ(PrefsAtlasCodeType(0x0A), 2);
}

TEST(PrefsLayout, ArraysOfBoxesAndMemoriesKeepTheirStrides) {
  auto rec = ZeroRec();
  PrefsRec& p = *rec;
  for (int i = 0; i < PREFS_TEXT_BOXES; ++i) {
    TextBoxData& t = p.text_boxes[i];
    // Marks the first and last bytes of both texts. A box is 128 bytes: column, row, macro and one
    // unused byte, then a 62-byte label at 4 to 65 and a 62-byte text at 66 to 127. The remainders
    // keep the numbers within a byte, with old_macro running from -1 to -18.
    t.column = static_cast<uint8_t>(i % 80);
    t.row = static_cast<uint8_t>(i % 25);
    t.old_macro = static_cast<int8_t>(-1 - (i % 18));
    t.label[0] = 'L';
    t.label[61] = static_cast<char>(i);
    t.text[0] = 'T';
    t.text[61] = static_cast<char>(i + 1);
  }
  for (int m = 0; m < PREFS_DRAW_MEMORIES; ++m) {
    p.draw_memories[m][0] = static_cast<uint8_t>(0x40 + m);
    p.draw_memories[m][PREFS_DRAW_MEMORY_SIZE - 1] = static_cast<uint8_t>(0x60 + m);
  }
  // Last byte of one block and first byte of the next: the two dialog states must meet between 193
  // and 194 with nothing in between.
  p.open_dialog_state[43] = 0xE1;
  p.save_dialog_state[0] = 0xE2;
  p.print_reserved[0] = 0xE3;
  p.print_reserved[sizeof p.print_reserved - 1] = 0xE4;

  const Bytes b = BytesOf(p);
  for (int i = 0; i < PREFS_TEXT_BOXES; ++i) {
    SCOPED_TRACE(i);
    const size_t off = 888 + 128 * static_cast<size_t>(i);
    EXPECT_EQ(b[off], i % 80);
    EXPECT_EQ(b[off + 1], i % 25);
    EXPECT_EQ(static_cast<int8_t>(b[off + 2]), -1 - (i % 18));
    EXPECT_EQ(b[off + 3], 0);
    EXPECT_EQ(b[off + 4], 'L');
    EXPECT_EQ(b[off + 65], static_cast<uint8_t>(i));
    EXPECT_EQ(b[off + 66], 'T');
    EXPECT_EQ(b[off + 127], static_cast<uint8_t>(i + 1));
  }
  EXPECT_EQ(U16At(b, 13688), 0);  // the count follows the last box untouched
  for (int m = 0; m < PREFS_DRAW_MEMORIES; ++m) {
    SCOPED_TRACE(m);
    // Memories are 116 bytes apart. The first bytes count up from 0x40 and the last from 0x60, so
    // a wrong stride reads a wrong or zero byte.
    const size_t off = 13692 + 116 * static_cast<size_t>(m);
    EXPECT_EQ(b[off], 0x40 + m);
    EXPECT_EQ(b[off + 115], 0x60 + m);
  }
  EXPECT_EQ(b[193], 0xE1);
  EXPECT_EQ(b[194], 0xE2);
  EXPECT_EQ(b[15548], 0xE3);
  EXPECT_EQ(b[22011], 0xE4);
  EXPECT_EQ(b[22012], 0);  // the printer index follows the reserved block
}

// Writing every named field must leave the reserved and unused bytes alone: a
// field that grew or moved would spill into them.
TEST(PrefsLayout, UnusedBytesStayZeroWhenEveryFieldIsFilled) {
  auto rec = ZeroRec();
  PrefsRec& p = *rec;
  p.version = -1;
  p.main_x = p.main_y = p.main_width = p.main_height = -1;
  for (PrefsWindowRec* w : {&p.win_check, &p.win_separation, &p.win_color_editor,
                            &p.win_output_status, &p.win_area_icons, &p.win_transparency,
                            &p.win_coords, &p.win_atlas, &p.win_chart, &p.win_current_color,
                            &p.win_navigator, &p.win_screen_panel, &p.win_color_table,
                            &p.win_graphic_context}) {
    std::memset(w, 0xFF, sizeof *w);
  }
  std::memset(p.open_dialog_state, 0xFF, sizeof p.open_dialog_state);
  std::memset(p.save_dialog_state, 0xFF, sizeof p.save_dialog_state);
  p.units_system = p.unit_in_system = p.whole_image_undo = 0xFF;
  p.save_reminder_minutes = -1;
  std::memset(p.pressure_curve, 0xFF, sizeof p.pressure_curve);
  std::memset(p.tone_curve, 0xFF, sizeof p.tone_curve);
  std::memset(p.chart_name, 0xFF, sizeof p.chart_name);
  std::memset(p.spare_text, 0xFF, sizeof p.spare_text);
  p.flags = 0xFFFF;
  p.density = 0xFF;
  p.mask_color_1 = p.mask_color_2 = 0xFFFFFFFF;
  std::memset(p.text_boxes, 0xFF, sizeof p.text_boxes);
  p.text_box_count = -1;
  std::memset(p.draw_memories, 0xFF, sizeof p.draw_memories);
  std::memset(p.print_reserved, 0xFF, sizeof p.print_reserved);
  p.printer = p.box_flags = p.caption_on = p.text_mm = p.caption_pos = 0xFF;
  std::memset(p.caption, 0xFF, sizeof p.caption);
  // No ordinary number is stored as eight 0xFF bytes, so the bit pattern (a NaN) is built
  // directly. A value such as -1.0 contains zero bytes and would upset the count below.
  p.box_w = p.box_h = p.gap_x = p.gap_y = std::bit_cast<double>(~uint64_t{0});

  const Bytes b = BytesOf(p);
  struct Gap {
    size_t off, len;
  };
  // One byte before the 16-bit value at 242, forty between spare_text and flags at 876, one before
  // the 32-bit colour at 880, and two between the box count and the draw memories at 13692: 44 in
  // all. A field that takes over one of these bytes, or a new hole elsewhere, must be entered
  // here.
  const Gap gaps[] = {{241, 1}, {836, 40}, {879, 1}, {13690, 2}};
  size_t zero_bytes = 0;
  // Counting zeros over the whole record catches what the gap loop can't: a hole outside the list
  // leaves the listed offsets at 0 but pushes the total above 44.
  for (uint8_t v : b) zero_bytes += (v == 0);
  size_t gap_bytes = 0;
  for (const Gap& g : gaps) {
    gap_bytes += g.len;
    for (size_t i = g.off; i < g.off + g.len; ++i) EXPECT_EQ(b[i], 0) << "offset " << i;
  }
  // Every other byte belongs to a named field.
  EXPECT_EQ(zero_bytes, gap_bytes);
}

// The shell's records are globals that start zeroed; the screener slot is the
// one the span writers read.
TEST(Globals, StartsZeroedAndHoldsItsState) {
  // Other tests of this program change Gl and Cfg: the state the program
  // starts with is that of any record of static storage.
  static GlobalsRec gl_at_start;
  static PrefsRec cfg_at_start;
  EXPECT_EQ(gl_at_start.main_window, nullptr);
  EXPECT_EQ(gl_at_start.screener, nullptr);
  EXPECT_EQ(gl_at_start.magnification, 0);
  EXPECT_EQ(gl_at_start.tiles_across, 0);
  EXPECT_EQ(gl_at_start.image_path[0], '\0');
  EXPECT_EQ(gl_at_start.display_profile, 0);
  EXPECT_EQ(cfg_at_start.version, 0);
  EXPECT_EQ(cfg_at_start.flags, 0);
  // Needed before the checks below, since an earlier test in the same program may have left values
  // in Gl.
  GL_Reset();

  // The pointer is only stored and compared, never followed, so it need not point to a real
  // screener.
  auto* screener = reinterpret_cast<EfxScreener*>(&Gl);  // any distinct address
  Gl.screener = screener;
  Gl.magnification = 1;
  Gl.reduction = 1;
  Gl.tiles_across = Gl.tiles_down = 1;
  Gl.origin_x = -10;
  std::strcpy(Gl.image_path, "design.xpf");
  Gl.view_width = 640;  // past the start-up block
  std::strcpy(Gl.proof_profile_name, "proof");
  EXPECT_EQ(Gl.screener, screener);
  EXPECT_EQ(Gl.origin_x, -10);
  EXPECT_STREQ(Gl.image_path, "design.xpf");
  // Any path the save dialog can choose fits the current image path.
  EXPECT_GE(sizeof Gl.image_path, static_cast<size_t>(ZEF_DIALOG_PATH));
  EXPECT_EQ(sizeof Gl.current_folder, 300u);
  EXPECT_EQ(sizeof Gl.density_table, 256u);
  EXPECT_EQ(sizeof Gl.display_profile_name, 40u);

  // The resets bring every byte back to the start.
  GL_Reset();
  EXPECT_EQ(Gl.screener, nullptr);
  EXPECT_EQ(Gl.image_path[0], '\0');
  // Compares padding too. That works because the reference object has static storage and so starts
  // with all its bytes zero.
  EXPECT_EQ(std::memcmp(&Gl, &gl_at_start, sizeof Gl), 0);
  // Fills Cfg with non-zero values first, so that the comparison proves Prefs_Reset cleared them.
  PrefsDefaults();
  Prefs_Reset();
  EXPECT_EQ(std::memcmp(&Cfg, &cfg_at_start, sizeof Cfg), 0);
}

}  // namespace
