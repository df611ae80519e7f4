// The colourways report's page: its layout record, the texts kept between
// reports, and the five drawing operations that a PDF writer and the report
// window each fill. Shared by the chart core (layout, drawing, PDF) and the
// report window of the interface library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace report {

// Limits of the layout record; texts typed or read are cut to their fields.
constexpr int kHeaderTexts = 3;
constexpr int kBoxTexts = 6;
constexpr int kTextBytes = 128;       // header and box texts
constexpr int kRowLabelBytes = 256;   // colourway names (250 bytes and more)
constexpr int kLabelBytes = 40;       // column labels and cell texts
constexpr int kRows = 12;             // rows drawn
constexpr int kRowSlots = 15;         // rows the record keeps
constexpr int kColorColumnsMax = 32;  // colour columns the record keeps
constexpr int kColumnsMin = 14;
constexpr int kExpandBytes = 260;     // an expanded text with its NUL
// The texts file: the three header texts, then the six box texts.
constexpr size_t kDispoBytes = (kHeaderTexts + kBoxTexts) * kTextBytes;
static_assert(kDispoBytes == 1152);
// The page in millimetres and the table's place on it.
constexpr int kPageWidth = 281, kPageHeight = 200;
constexpr float kRowHeight = 15.0f;
constexpr float kTableWidth = 255.0f;
constexpr float kPdfInset = 0.5f;

struct Table {
  float row_height;
  float column_width;
  uint8_t color_columns;
  uint8_t first_color;
  uint8_t rows;
  uint8_t columns;
  char header[kHeaderTexts][kTextBytes];
  char box[kBoxTexts][kTextBytes];
  char row_label[kRowSlots][kRowLabelBytes];
  char column_label[kColorColumnsMax][kLabelBytes];
  char cell[kRowSlots][kColorColumnsMax][kLabelBytes];
};
// The report's layout record, zeroed at each opening.
extern Table table;

// The drawing operations, millimetres from the page's top left corner.
struct Ops {
  void (*set_color)(int r, int g, int b);
  void (*draw_text)(const char* font, int size, float x, float y, const char* text);
  void (*draw_rect)(float x, float y, float w, float h);
  void (*fill_rect)(float x, float y, float w, float h);
  int (*text_width)(const char* font, int size, const char* text);  // whole millimetres
};

// Fills the header and box texts from the bytes of a texts file: 0 when they
// are a whole file (every text ended inside its field), -1 (texts emptied)
// when the size is wrong.
int ReadTexts(std::span<const uint8_t> bytes);
// The nine texts as the file holds them.
void TextBytes(uint8_t (&out)[kDispoBytes]);

// Zeroes the record, reads the user's texts file and sets the columns, rows
// and labels from the edited image and its colourways.
void Prepare();
// Draws the page through ops; coloured fills inset by inset millimetres.
void Draw(const Ops& ops, float inset);
// Writes the page as a PDF document: 0, or -1 with errno set (an earlier
// file at path kept).
int WritePdf(const char* path);

// The text a hit box of the report window edits.
struct Field {
  char* text;   // null: the box edits nothing
  size_t size;  // bytes of the field
  int kind;     // 0 header or box text, 1 column or row label, 2 cell text
};
Field FieldOfBox(int k);

}  // namespace report

// PDF implementation of the drawing operations (one document at a time).
int PDF_BeginDoc();
void PDF_AddPage(int w, int h);
void PDF_SetColor(int r, int g, int b);
void PDF_DrawRect(float x, float y, float w, float h);
void PDF_FillRect(float x, float y, float w, float h);
void PDF_DrawLine(float x1, float y1, float x2, float y2);
void PDF_DrawText(const char* font, int size, float x, float y, const char* text);
int PDF_TextWidth(const char* font, int size, const char* text);
// Writes the document to path (none: only frees it); 0 when written.
int PDF_EndDoc(const char* path);

// Screen implementation (the report window's library): the toolkit's current
// window at 4 pixels per millimetre, every outline a hit box of id 2.
void PXW_SetColor(int r, int g, int b);
void PXW_DrawText(const char* font, int size, float x, float y, const char* text);
void PXW_DrawRect(float x, float y, float w, float h);
void PXW_FillRect(float x, float y, float w, float h);
int PXW_TextWidth(const char* font, int size, const char* text);
