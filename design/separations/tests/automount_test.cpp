// The customer order auto-mounter without a display: the order-file parser's
// fields and limits, orders and zip archives made in the test (Pillow,
// zipfile) giving "KEY-ARCH.xpf" with layers, colourways and shifts, the
// failures filed under "errors" with their texts, and hostile archive entries
// and names that touch nothing outside the private folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace fs = std::filesystem;

namespace {

// Checks the order mounter at two levels: the parser alone, on literal text passed to
// TN_ParseOrders, and the whole run, on real files. For the whole run the AutoMount fixture
// empties the folders, writes a colour chart and resets the global TN; a test then drops an
// archive and an order file and calls TN_Tick. The outcome is read from the tick's return value,
// the newest line of TN.history, the folder the order was moved to and the design file written.
TEST(OrderParser, ReadsFieldsByPosition) {
  const auto orders = TN_ParseOrders(
      "1KEY000010012500000250000\r\n"
      "2KEY00001Spring\r\n"
      "3KEY00001ABCDE001ABC\r\n"
      "3KEY00001ABCDE002XY trailing words\r\n"
      "4KEY00001V0100420007\r\n"
      "9KEY00001ignored\r\n"
      "\r\n");
  ASSERT_EQ(orders.size(), 1u);
  const TnOrder& o = orders[0];
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.key, "KEY00001");
  // The digits after the key are two fields of eight in ten-thousandths of a millimetre: 00125000
  // is 12.5 and 00250000 is 25.
  EXPECT_DOUBLE_EQ(o.brick_mm, 12.5);
  EXPECT_DOUBLE_EQ(o.drop_mm, 25);
  EXPECT_EQ(o.folder, "Spring");
  ASSERT_EQ(o.layers.size(), 2u);
  EXPECT_EQ(o.layers[1], "ABCDE002");
  EXPECT_EQ(o.screens[0], "ABC");
  // The screen name ends at the blank, so the words after it on the line are dropped.
  EXPECT_EQ(o.screens[1], "XY");
  ASSERT_EQ(o.colorways.size(), 1u);
  EXPECT_EQ(o.colorways[0].name, "V01");
  // After the three characters of the name, codes come in groups of four digits, and leading zeros
  // vanish: 0042 and 0007 give 42 and 7.
  EXPECT_EQ(o.colorways[0].codes, (std::vector<int>{42, 7}));
}

// The second order's colourway line must land on that order and not on the first. The text also
// mixes both line endings, which the parser has to accept alike.
TEST(OrderParser, EachKeyIsAnOrderOfItsOwn) {
  const auto orders = TN_ParseOrders("3AAAAAAAAABCDE001ABC\r\n3BBBBBBBBABCDE002ABC\n4BBBBBBBBV010001\r\n");
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].layers.size(), 1u);
  EXPECT_EQ(orders[1].layers.size(), 1u);  // not the first order's layer too
  EXPECT_EQ(orders[1].layers[0], "ABCDE002");
  EXPECT_EQ(orders[1].colorways[0].codes, (std::vector<int>{1}));
}

TEST(OrderParser, BadOrdersFailWithABoundedLine) {
  std::string many_layers, many_ways = "3KEY00001ABCDE001ABC\r\n";
  for (int i = 0; i < 33; ++i) many_layers += "3KEY00001ABCDE001ABC\r\n";
  // The text already holds one valid layer, so only the number of colourways can make this order
  // fail.
  for (int i = 0; i < 33; ++i) many_ways += "4KEY00001V010001\r\n";
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"33 layers", many_layers, "troppi livelli"},
      {"33 colourways", many_ways, "troppe varianti"},
      {"line past 118", "3KEY00001ABCDE001ABC" + std::string(200, 'x') + "\r\n", "riga troppo lunga"},
      {"key with a slash", "3KEY/0001ABCDE001ABC\r\n", "chiave KEY/0001 non valida"},
      {"short key", "3KEY\r\n", "chiave KEY non valida"},
      {"layer going up", "3KEY00001../../x1ABC\r\n", "livello ../../x1 non valido"},
      {"layer with slash", "3KEY00001ab/de001ABC\r\n", "livello ab/de001 non valido"},
      {"short layer", "3KEY00001ABC\r\n", "livello ABC non valido"},
      {"folder going up", "2KEY00001../../etc/x\r\n", "cartella colori ../../etc/x non trovata"},
      {"screen with slash", "3KEY00001ABCDE001../\r\n", "retino ../ non valido"},
  };
  // An order that fails is still returned, carrying its error, so the list is never empty here.
  // The messages quote input, hence the check that their length stays within kErrMax.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto orders = TN_ParseOrders(c.text);
    ASSERT_FALSE(orders.empty());
    EXPECT_EQ(orders[0].error, c.error);
    EXPECT_LE(orders[0].error.size(), tn::kErrMax);
  }
}

// The auto-mounter's folders in the test's Documents folder, a chart and
// archives.
class AutoMount : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    ML_Clear();
    TN = TnState{};
    // Orders are ticked right after they are written, so no settling time may hold them back.
    TN.settle_ms = 0;
    docs = OS_GetPathName(OS_PATH_DOCUMENTS);
    // Designs and orders left by an earlier test would upset the exact folder listing and the
    // checks that no design was written.
    fs::remove_all(docs + "/inkjet");
    fs::create_directories(docs);
    for (auto& e : fs::directory_iterator(docs))
      if (e.path().extension() == ".xpf") fs::remove(e.path());
    fs::create_directories(docs);
    ASSERT_EQ(TN_MakeFolders(), 0);
    const std::string colors = testsupport::NewFolder("Colors");
    std::snprintf(COLORS_DIRECTORY, sizeof COLORS_DIRECTORY, "%s", colors.c_str());
    // The chart's file name without its extension is what the type 2 line of an order names, here
    // Spring.
    WriteChart(colors + "/Spring.xcd");
    // The image open beforehand has two colours, so a later count above two shows that mounting
    // replaced it.
    storetest::NewImage(5, 5, 2);
  }
  void TearDown() override {
    ML_Clear();
    COLORS_DIRECTORY[0] = 0;
  }

  // Writes a one-row chart of three entries in which "42" occurs twice with different colours, so
  // a lookup shows which one it took. The block is zeroed first, leaving the fields not set here
  // at 0.
  static void WriteChart(const std::string& path) {
    const size_t bytes = static_cast<size_t>(XCD_BlockBytes(3));
    auto* chart = static_cast<ChartRec*>(std::calloc(1, bytes));
    chart->columns = 3;
    chart->rows = 1;
    chart->count = 3;
    ChartEntry* e = ChartEntries(chart);
    const struct {
      const char* name;
      uint8_t r, g, b;
    } entries[] = {{"42", 200, 10, 20}, {"7", 0, 90, 180}, {"42", 210, 11, 22}};  // the last "42" wins
    for (int i = 0; i < 3; ++i) {
      e[i].red = entries[i].r, e[i].green = entries[i].g, e[i].blue = entries[i].b;
      e[i].flags = CHART_IN_USE;
      std::snprintf(e[i].name, sizeof e[i].name, "%s", entries[i].name);
    }
    ASSERT_EQ(XCD_Write(path.c_str(), chart), 0);
    std::free(chart);
  }

  // The archive has to be named after the first five characters of the layers it serves: ABCDE001
  // is looked for in ABCDE.zip.
  void Archive(const std::string& name, const std::vector<std::string>& layers) {
    std::vector<std::string> args = {"/usr/bin/python3", TN_FIXTURES, docs + "/inkjet/source/" + name + ".zip"};
    args.insert(args.end(), layers.begin(), layers.end());
    ASSERT_EQ(testsupport::RunProgram(args), 0);
  }
  void Order(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testsupport::WriteFile(docs + "/inkjet/" + name, text));
  }
  // Everything below the Documents folder, as relative paths.
  std::vector<std::string> Tree() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(docs)) out.push_back(fs::relative(e.path(), docs).string());
    // Directory iteration has no fixed order, so the list is sorted before it can be compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string docs;
};

// The two colourways use the same codes in opposite order, 42 then 7 and 7 then 42, so a swapped
// layer or colourway shows up in the colours.
constexpr const char* kOrder =
    "1KEY000010012500000250000\r\n"
    "2KEY00001Spring\r\n"
    "3KEY00001ABCDE001ABC\r\n"
    "3KEY00001ABCDE002XYZ\r\n"
    "4KEY00001V0100420007\r\n"
    "4KEY00001V0200070042\r\n";

TEST_F(AutoMount, OrderBecomesALayeredDesignWithColourwaysAndShifts) {
  // One layer is stored in lower case while the order asks for ABCDE001, so the match must ignore
  // case.
  Archive("ABCDE", {"abcde001", "ABCDE002"});
  Order("ORD-0001", kOrder);
  ASSERT_EQ(TN_Tick(), 1);
  ASSERT_EQ(TN.history.size(), 1u);
  // A history line is the order's file name without "ORD-", followed by the result.
  EXPECT_EQ(TN.history[0], "0001 ok");
  EXPECT_TRUE(fs::exists(docs + "/inkjet/done/ORD-0001"));
  EXPECT_FALSE(fs::exists(docs + "/inkjet/ORD-0001"));

  ZefFile* f = ZEF_Open((docs + "/KEY00001-ABCDE.xpf").c_str(), "r");
  ASSERT_TRUE(f);
  // The file counts one layer more than the order's two, and the order's layers sit at indices 1
  // and 2.
  EXPECT_EQ(f->info->layers, 3);
  EXPECT_EQ(f->info->colorways, 2);
  // Shifts are stored in tenths of a millimetre: 12.5 becomes 125 and 25 becomes 250.
  EXPECT_EQ(f->info->brick_shift, 125);
  EXPECT_EQ(f->info->drop_shift, 250);
  EXPECT_EQ(f->info->width, 24);
  ASSERT_TRUE(f->info->colorway_table);
  const ZefColorway& v1 = f->info->colorway_table[0];
  EXPECT_STREQ(v1.name, "V01");
  EXPECT_EQ(v1.colors[1].red, 210);  // "42", the last entry of that name
  EXPECT_EQ(v1.colors[2].blue, 180);  // "7"
  const ZefColorway& v2 = f->info->colorway_table[1];
  EXPECT_STREQ(v2.name, "V02");
  EXPECT_EQ(v2.colors[1].green, 90);
  // The layers carry the last colourway's colours.
  ASSERT_TRUE(f->info->layer_table);
  EXPECT_EQ(f->info->layer_table[2].red, 210);
  ZEF_Close(f);
  // Both layers' squares are inked.
  EXPECT_GT(Image.ncolors, 2u);
}

TEST_F(AutoMount, HostileArchiveEntriesTouchNothingOutside) {
  Archive("ABCDE", {"abcde001", "ABCDE002"});
  Order("ORD-0001", kOrder);
  ASSERT_EQ(TN_Tick(), 1);
  EXPECT_EQ(TN.history[0], "0001 ok");
  const std::vector<std::string> want = {
      "KEY00001-ABCDE.xpf", "inkjet", "inkjet/done", "inkjet/done/ORD-0001", "inkjet/errors", "inkjet/source",
      "inkjet/source/ABCDE.zip"};
  // Comparing the whole tree also catches stray files that no single check names.
  EXPECT_EQ(Tree(), want);
  // These are three ways out of the private folder: up through a parent, by an absolute path and
  // into the working directory.
  EXPECT_FALSE(fs::exists(fs::path(docs).parent_path() / "escape.tif"));
  EXPECT_FALSE(fs::exists("/tmp/absolute.tif"));
  EXPECT_FALSE(fs::exists("pwned"));
  // The private folder went with the order.
  for (auto& e : fs::directory_iterator(OS_GetPathName(OS_PATH_TEMP)))
    EXPECT_EQ(e.path().filename().string().rfind("tarnello-", 0), std::string::npos) << e.path();
  // A layer that only exists as a link in the archive is not found.
  Archive("ZZZZZ", {});
  Order("ORD-0002", "3KEY00002ZZZZZ001ABC\r\n");
  ASSERT_EQ(TN_Tick(), 1);
  // The newest line comes first, so the second order's result is at index 0.
  EXPECT_EQ(TN.history[0], "0002 errore: file ZZZZZ001 non trovato");
}

TEST_F(AutoMount, FailuresAreFiledUnderErrorsWithTheirText) {
  Archive("ABCDE", {"abcde001", "abcde002"});
  const struct {
    const char* name;
    std::string order;
    const char* line;
  } cases[] = {
      {"chart missing", "2KEY00001Autumn\r\n3KEY00001ABCDE001ABC\r\n", "errore: cartella colori Autumn non trovata"},
      {"archive missing", "3KEY00001QQQQQ001ABC\r\n", "errore: file QQQQQ.zip non trovato"},
      {"layer missing", "3KEY00001ABCDE009ABC\r\n", "errore: file ABCDE009 non trovato"},
      {"colour missing", "2KEY00001Spring\r\n3KEY00001ABCDE001ABC\r\n4KEY00001V010099\r\n", "errore: colore 99 non trovato"},
      {"no layers", "1KEY000010001000000010000\r\n", "errore: ordine senza livelli"},
      {"empty file", "", "errore: ordine vuoto"},
      {"long line", "3KEY00001ABCDE001ABC" + std::string(300, 'z') + "\r\n", "errore: riga troppo lunga"},
      {"shell characters", "3KEY00001$(id)>xxABC\r\n", "errore: file $(id).zip non trovato"},
  };
  int n = 0;
  // Each order is filed before the next is written, so every tick has just one to take. In the
  // last case the layer is "$(id)>xx", whose first five characters become the archive name as
  // plain text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "ORD-" + std::to_string(100 + n++);
    Order(name, c.order);
    ASSERT_EQ(TN_Tick(), 1);
    EXPECT_EQ(TN.history[0], name.substr(4) + " " + c.line);
    EXPECT_LE(TN.history[0].size(), tn::kHistoryLineMax);
    EXPECT_TRUE(fs::exists(docs + "/inkjet/errors/" + name));
  }
  EXPECT_FALSE(fs::exists(docs + "/KEY00001-ABCDE.xpf"));
  EXPECT_EQ(TN_Tick(), 0);  // nothing waits any more
}

// Two layers for the first key and one for the second give counts of 3 and 2; layers carried over
// from the first order would raise the second count. Both designs come from one file, which takes
// one tick and leaves one history line.
TEST_F(AutoMount, OrdersOfOneFileStartFromClearedRecords) {
  Archive("ABCDE", {"abcde001", "abcde002"});
  Order("ORD-0001", "3AAAAAAAAABCDE001ABC\r\n3AAAAAAAAABCDE002ABC\r\n3BBBBBBBBABCDE002ABC\r\n");
  ASSERT_EQ(TN_Tick(), 1);
  EXPECT_EQ(TN.history[0], "0001 ok");
  for (const auto& [key, layers] : {std::pair{"AAAAAAAA", 3}, std::pair{"BBBBBBBB", 2}}) {
    ZefFile* f = ZEF_Open((docs + "/" + key + "-ABCDE.xpf").c_str(), "i");
    ASSERT_TRUE(f) << key;
    EXPECT_EQ(f->info->layers, layers) << key;
    ZEF_Close(f);
  }
}

TEST_F(AutoMount, OneOrderATickFirstByName) {
  Archive("ABCDE", {"abcde001"});
  // ORD-b is written first yet ORD-a is mounted first, so the name decides and not the time of
  // writing.
  Order("ORD-b", "3KEY0000BABCDE001ABC\r\n");
  Order("ORD-a", "3KEY0000AABCDE001ABC\r\n");
  Order("order-not-one", "3KEY0000CABCDE001ABC\r\n");
  ASSERT_EQ(TN_Tick(), 1);
  EXPECT_EQ(TN.history[0], "a ok");
  EXPECT_TRUE(fs::exists(docs + "/inkjet/ORD-b"));
  ASSERT_EQ(TN_Tick(), 1);
  EXPECT_EQ(TN.history[0], "b ok");
  // The file without the "ORD-" prefix is still there but does not count as waiting.
  EXPECT_EQ(TN_Tick(), 0);
  EXPECT_TRUE(fs::exists(docs + "/inkjet/order-not-one"));
  // The history keeps the newest 100 lines.
  for (int i = 0; i < 120; ++i) {
    // An empty order fails but still adds a line, and the same name must be accepted again
    // although errors already holds it.
    Order("ORD-x", "");
    ASSERT_EQ(TN_Tick(), 1);
  }
  EXPECT_EQ(TN.history.size(), tn::kHistoryMax);
}

}  // namespace
