// The text edit widget and its character picker on the test menu's "Edit" page: option 0 a spin,
// option 1 the editor "Name" of edit_num characters on edit_text, option 2 the editor "Code" of 4
// characters on code_text, then free text at (30, 0).
#include <vector>

#include "tavi_menu_support.h"

namespace {

using namespace menu_test;

using Keys = std::vector<u8>;
constexpr u8 R = TAVI_KEY_RIGHT, L = TAVI_KEY_LEFT, U = TAVI_KEY_UP, D = TAVI_KEY_DOWN,
             OK = TAVI_KEY_OK;

class TaviEdit : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    TAVI_Menu_SetHomePage(&edit);
  }
  // The string and its terminator; the array's other bytes keep the guard 0xEE.
  static void set_text(u8* buf, const std::string& s) { std::memcpy(buf, s.c_str(), s.size() + 1); }
  static std::string str(const u8* buf) { return reinterpret_cast<const char*>(buf); }
  static void run(const Keys& keys) {
    for (u8 k : keys) cycle(k);
  }
  // Selects "Name" and opens its editor.
  static void open_name() { cycles({D, OK}); }
  static std::string repeat(u8 code, size_t n) { return std::string(n, static_cast<char>(code)); }
};

TEST_F(TaviEdit, OpensOverTheWholePanelOnTheBackCell) {
  set_text(edit_text, "ab");
  cycle(D);
  EXPECT_TRUE(shows(6, 40, "Name"));
  EXPECT_TRUE(shows(68, 40, "ab"));
  EXPECT_TRUE(shows(115, 40, glyph(136)));
  cycle(OK);
  EXPECT_EQ(TAVI_CSR, TAVI_CSR_EDIT);
  EXPECT_EQ(edit_cursor_row, 0);
  EXPECT_EQ(edit_cursor_col, 0);
  EXPECT_EQ(str(edit_buf), "ab");
  for (size_t i = 2; i < sizeof edit_buf; ++i) EXPECT_EQ(edit_buf[i], 0) << i;
  // Outline, status divider, status, BACK cell in inverse video, 'a', 'b' and nine empty cells.
  EXPECT_TRUE(glass(0, 0) && glass(127, 0) && glass(64, 63) && glass(0, 30) && glass(127, 30));
  EXPECT_TRUE(glass(1, 9) && glass(126, 9));
  EXPECT_TRUE(shows(2, 1, "BACK"));
  EXPECT_TRUE(shows(6, 48, kBackMark, TAVI_FONT_6X8_R));
  EXPECT_TRUE(shows(12, 48, "ab" + repeat(137, 9)));
  EXPECT_TRUE(dark(80, 48, 126, 55));  // no twelfth cell
  EXPECT_TRUE(dark(1, 10, 126, 47));   // lines 1..4 empty, the Code row not drawn
  EXPECT_TRUE(dark(26, 1, 126, 8));    // the free text not drawn over the status line
  EXPECT_TRUE(dark(1, 56, 121, 62));   // the title bar is gone; the marker stays
  EXPECT_TRUE(shows(122, 56, kTitleMarker));
}

// Cursor moves while navigating: nothing wraps, and the cursor stops before the last shown cell.
struct MoveCase {
  u16 char_num;
  Keys keys;
  u16 col, row;
  const char* status;
};
const MoveCase MOVE_CASES[] = {
    {10, {R}, 0, 1, "L:1 C:2"},
    {10, {L}, 0, 0, "BACK"},
    {10, {U}, 0, 0, "BACK"},
    {10, {D}, 0, 0, "BACK"},  // no line below 10 cells
    {10, {R, R, R, R, R, R, R, R, R, R, R, R}, 0, 10, "L:1 C:11"},
    {10, {R, R, L}, 0, 1, "L:1 C:2"},
    {19, {D}, 1, 0, "L:2 C:1"},  // the 19th and last editable cell
    {19, {D, R}, 1, 0, "L:2 C:1"},
    {40, {D, D, D}, 2, 0, "L:3 C:1"},
    {40, {D, D, R, R, R, R}, 2, 2, "L:3 C:3"},
    {40, {D, D, U}, 1, 0, "L:2 C:1"},
    {40, {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R}, 0, 18, "L:1 C:19"},
    {40, {R, R, R, D, D, L}, 1, 2, "L:2 C:3"},  // no cell 41 below
    {60, {D, D, R, R, R, R}, 2, 2, "L:3 C:3"},  // served as 40 cells
    {0, {R, D}, 0, 0, "BACK"},
};

TEST_F(TaviEdit, CursorMovesWithinTheEditableCells) {
  for (const MoveCase& c : MOVE_CASES) {
    SCOPED_TRACE(std::to_string(c.char_num) + " cells, " + c.status);
    SetUp();
    edit_num = c.char_num;
    set_text(edit_text, "");
    open_name();
    run(c.keys);
    EXPECT_EQ(edit_cursor_col, c.col);
    EXPECT_EQ(edit_cursor_row, c.row);
    EXPECT_EQ(TAVI_CSR, TAVI_CSR_EDIT);
    EXPECT_TRUE(shows(2, 1, c.status));
    const u32 x = 6 + 6u * c.row, y = 48 - 8u * c.col;
    EXPECT_TRUE(shows(x, y, glyph(c.col == 0 && c.row == 0 ? 133 : 137), TAVI_FONT_6X8_R));
    EXPECT_EQ(option_enable_list[1], 1);  // the page's cursor stays on the editor's row
  }
}

TEST_F(TaviEdit, PickerWritesItsCharacterIntoTheCellAsItChanges) {
  set_text(edit_text, "ab");
  open_name();
  cycles({R, OK});
  EXPECT_EQ(TAVI_CSR, TAVI_CSR_EDIT | TAVI_CSR_IME);
  EXPECT_EQ(str(edit_buf), "ab");
  EXPECT_TRUE(shows(2, 1, "LOWER"));
  EXPECT_TRUE(shows(64, 1, "[ a ]"));
  EXPECT_TRUE(shows(12, 48, "a", TAVI_FONT_6X8_R));
  cycle(U);
  EXPECT_EQ(str(edit_buf), "bb");
  EXPECT_TRUE(shows(12, 48, "b", TAVI_FONT_6X8_R));
  cycle(R);
  EXPECT_EQ(str(edit_buf), "Ab");
  EXPECT_TRUE(shows(2, 1, "UPPER"));
  EXPECT_TRUE(shows(64, 1, "[ A ]"));
  // Keys work the picker, not the cursor, and the back key stays locked.
  cycles({TAVI_KEY_BACK, U, U});
  EXPECT_EQ(current_page, &edit);
  EXPECT_EQ(edit_cursor_row, 1);
  EXPECT_EQ(str(edit_buf), "Cb");
  cycle(OK);
  EXPECT_EQ(TAVI_CSR, TAVI_CSR_EDIT);
  EXPECT_TRUE(shows(2, 1, "L:1 C:2"));
  EXPECT_TRUE(shows(12, 48, "C", TAVI_FONT_6X8_R));
  cycle(R);
  EXPECT_EQ(str(edit_buf), "Cb");
  // The group and its character are remembered: picking on 'b' writes 'C' at once.
  cycle(OK);
  EXPECT_EQ(str(edit_buf), "CC");
  EXPECT_EQ(TAVI_ASCII_IME_REG.finger, 1);
  EXPECT_EQ(IME_CLUSTER_UC.finger, 2);
  EXPECT_EQ(IME_CLUSTER_LC.finger, 1);
  EXPECT_EQ(str(edit_text), "ab");  // the caller's text waits for the close
}

// The picker at the ends of its lists: nothing wraps.
struct PickCase {
  u8 group, finger, key;
  u8 group_after, finger_after;
  char ch;
  const char* name;
};
const PickCase PICK_CASES[] = {
    {0, 25, U, 0, 25, 'z', "LOWER"}, {0, 0, D, 0, 0, 'a', "LOWER"},
    {0, 3, D, 0, 2, 'c', "LOWER"},   {0, 0, L, 0, 0, 'a', "LOWER"},
    {1, 25, U, 1, 25, 'Z', "UPPER"}, {2, 27, U, 2, 27, '^', "NUMBER"},
    {2, 9, U, 2, 10, '+', "NUMBER"}, {3, 13, U, 3, 13, '\\', "SYMBOL"},
    {3, 0, U, 3, 1, '.', "SYMBOL"},  {3, 11, U, 3, 12, '"', "SYMBOL"},
    {4, 2, U, 4, 2, '\r', "CTRL"},   {4, 0, R, 4, 0, '\0', "CTRL"},
    {3, 1, R, 4, 1, '\n', "CTRL"},   {2, 0, L, 1, 0, 'A', "UPPER"},
};

TEST_F(TaviEdit, PickerStopsAtTheEndsOfItsLists) {
  for (const PickCase& c : PICK_CASES) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.finger) + " key " +
                 std::to_string(c.key));
    SetUp();
    set_text(edit_text, "xy");
    TAVI_ASCII_IME_REG.finger = c.group;
    TAVI_ASCII_IME_REG.cluster[c.group]->finger = c.finger;
    IME_CLUSTER_CR.finger = c.group == 3 ? 1 : IME_CLUSTER_CR.finger;
    open_name();
    cycles({R, OK, c.key});
    EXPECT_EQ(TAVI_ASCII_IME_REG.finger, c.group_after);
    EXPECT_EQ(TAVI_ASCII_IME_REG.cluster[c.group_after]->finger, c.finger_after);
    EXPECT_EQ(edit_buf[0], static_cast<u8>(c.ch));
    EXPECT_TRUE(shows(2, 1, c.name));
    // Control characters show as an empty cell, NUL in the grid as the empty-cell glyph.
    const char field = c.ch >= ' ' ? c.ch : ' ';
    EXPECT_TRUE(shows(64, 1, std::string("[ ") + field + " ]"));
    EXPECT_TRUE(shows(12, 48, c.ch == '\0' ? glyph(137) : std::string(1, field), TAVI_FONT_6X8_R));
  }
}

// OK on the BACK cell closes the editor and copies the text back up to its first NUL.
struct CloseCase {
  const char* name;
  u16 char_num;
  const char* before;
  u8 group, finger;  // the picker's group and character before opening
  Keys keys;         // after opening, ending with OK on the BACK cell
  const char* after;
};
const CloseCase CLOSE_CASES[] = {
    {"unchanged", 10, "ab", 0, 0, {OK}, "ab"},
    {"after the text", 10, "ab", 0, 0, {R, R, R, OK, OK, L, L, L, OK}, "aba"},
    {"over the text", 10, "ab", 1, 3, {R, R, OK, OK, L, L, OK}, "aD"},
    {"after empty cells, dropped",
     10,
     "ab",
     0,
     0,
     {R, R, R, R, R, OK, OK, L, L, L, L, L, OK},
     "ab"},
    {"NUL ends the text", 10, "abc", 4, 0, {R, R, OK, OK, L, L, OK}, "a"},
    {"line feed kept", 10, "abc", 4, 1, {R, R, OK, OK, L, L, OK}, "a\nc"},
    {"last editable cell", 4, "wxyz", 2, 5, {R, R, R, R, OK, OK, L, L, L, L, OK}, "wxy5"},
    {"no editable cell", 0, "", 0, 0, {R, OK}, ""},
    {"line 2", 40, "", 3, 2, {D, D, OK, OK, U, U, OK}, ""},
};

TEST_F(TaviEdit, ClosingOnBackCopiesTheTextBack) {
  for (const CloseCase& c : CLOSE_CASES) {
    SCOPED_TRACE(c.name);
    SetUp();
    edit_num = c.char_num;
    set_text(edit_text, c.before);
    TAVI_ASCII_IME_REG.finger = c.group;
    TAVI_ASCII_IME_REG.cluster[c.group]->finger = c.finger;
    u8 snapshot[sizeof edit_text];
    std::memcpy(snapshot, edit_text, sizeof edit_text);
    open_name();
    run(c.keys);
    EXPECT_EQ(TAVI_CSR, 0);
    EXPECT_EQ(str(edit_text), c.after);
    for (size_t i = std::strlen(c.after) + 1; i < sizeof edit_text; ++i) {
      EXPECT_EQ(edit_text[i], snapshot[i]) << i;
    }
    // The row is back in the same cycle, and the editor reopens on the BACK cell.
    EXPECT_TRUE(shows(6, 40, "Name"));
    EXPECT_EQ(edit_cursor_row + edit_cursor_col, 0);
  }
}

TEST_F(TaviEdit, EditorLocksTheCursorAndTheBackKeyUntilClosed) {
  set_text(edit_text, "ab");
  speed = 5;
  open_name();
  cycles({TAVI_KEY_BACK, U, U, D});
  EXPECT_EQ(current_page, &edit);
  EXPECT_EQ(TAVI_CSR, TAVI_CSR_EDIT);
  EXPECT_EQ(option_enable_list[1], 1);
  EXPECT_EQ(speed, 5);
  EXPECT_TRUE(dark(26, 1, 126, 8));  // free text after the editor draws nothing
  cycle(OK);
  EXPECT_EQ(TAVI_CSR, 0);
  cycle(U);
  EXPECT_EQ(option_enable_list[0], 1);
  cycle(TAVI_KEY_BACK);
  EXPECT_EQ(current_page, &home);
}

TEST_F(TaviEdit, ClosedRowShowsSevenCharactersAndASignWhenTheTextGoesOn) {
  struct RowCase {
    const char* text;
    const char* shown;
    bool more;
  };
  const RowCase cases[] = {
      {"abcdefgh", "abcdefg", true},
      {"abcdefg", "abcdefg", false},
      {"abc", "abc", false},
      {"", "", false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.text);
    set_text(edit_text, c.text);
    cycle();
    EXPECT_TRUE(shows(6, 40, "Name"));
    if (*c.shown) {
      // The sign at x 109 covers the seventh character's blank sixth column.
      EXPECT_TRUE(shows(68, 40, c.more ? std::string(c.shown, 6) : c.shown));
    }
    EXPECT_TRUE(dark(68 + 6 * static_cast<int>(std::strlen(c.shown)), 40, 108, 47));
    if (c.more) {
      EXPECT_TRUE(shows(109, 40, glyph(137)));
    } else {
      EXPECT_TRUE(dark(109, 40, 114, 47));
    }
    EXPECT_TRUE(shows(115, 40, glyph(136)));
  }
}

// A caller's string longer than the editor's cells is taken in cut to the editable length and
// written back cut, with its terminator: nothing past char_num + 1 bytes changes.
TEST_F(TaviEdit, TooLongTextIsCutAndNothingPastTheCallersBytesIsWritten) {
  struct LongCase {
    u16 char_num;
    size_t length;
  };
  const LongCase cases[] = {{10, 15}, {10, 11}, {40, 41}, {40, 50}, {60, 50}, {0, 3}};
  for (const LongCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.char_num) + " cells, " + std::to_string(c.length));
    SetUp();
    edit_num = c.char_num;
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    set_text(edit_text, text);
    u8 snapshot[sizeof edit_text];
    std::memcpy(snapshot, edit_text, sizeof edit_text);
    const size_t kept = std::min<size_t>(std::min<size_t>(c.char_num, 40), c.length);
    open_name();
    EXPECT_EQ(str(edit_buf), text.substr(0, kept));
    EXPECT_EQ(edit_buf[sizeof edit_buf - 1], 0);
    cycles({R, D, D, R});  // as far as the cursor goes; nothing changes
    cycles({U, U, L, L, OK});
    ASSERT_EQ(TAVI_CSR, 0);
    EXPECT_EQ(str(edit_text), text.substr(0, kept));
    for (size_t i = kept + 1; i < sizeof edit_text; ++i) EXPECT_EQ(edit_text[i], snapshot[i]) << i;
  }
}

TEST_F(TaviEdit, TwoEditorsOnOnePageKeepTheirOwnText) {
  set_text(edit_text, "hello");
  set_text(code_text, "1234");
  open_name();
  cycles({R, OK, U});  // 'b' over 'h'
  // Only the editor that opened draws: all eleven cells of "Name", not the five of "Code".
  EXPECT_TRUE(shows(12, 48, "b", TAVI_FONT_6X8_R));
  EXPECT_TRUE(shows(18, 48, "ello" + repeat(137, 6)));
  cycles({OK, L, OK});
  EXPECT_EQ(str(edit_text), "bello");
  EXPECT_EQ(str(code_text), "1234");
  cycles({D, OK});
  EXPECT_EQ(str(edit_buf), "1234");
  EXPECT_TRUE(shows(12, 48, "1234" + glyph(137)));
  EXPECT_TRUE(dark(42, 48, 126, 55));
  cycles({R, R, R, R, R, OK, D, OK, L, L, L, L, OK});  // the picker's 'a' over '4'
  EXPECT_EQ(str(code_text), "123a");
  EXPECT_EQ(str(edit_text), "bello");
  // Rows drawn before the editor's found it open in the closing cycle; they are back in the next.
  cycle();
  EXPECT_TRUE(shows(68, 40, "bello"));
  EXPECT_TRUE(shows(68, 32, "123a"));
  for (size_t i = 5; i < sizeof code_text; ++i) EXPECT_EQ(code_text[i], 0xEE) << i;
}

TEST(StringLenCtrlCpy, CopiesWithTerminatorOnlyWhenTheWholeTextFits) {
  struct CopyCase {
    u16 dest_size;
    const char* sour;
    std::vector<int> dest;  // the first bytes of dest afterwards; -1 the untouched guard
  };
  const CopyCase cases[] = {
      {5, "abc", {'a', 'b', 'c', 0, -1}},
      {3, "abc", {'a', 'b', 'c', 0, -1}},
      {2, "abc", {'a', 'b', -1}},
      {0, "abc", {-1}},
      {0, "", {0, -1}},
      {4, "", {0, -1}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dest_size) + " \"" + c.sour + "\"");
    u8 dest[8];
    std::memset(dest, 0xEE, sizeof dest);
    std::string sour = c.sour;
    _String_LenCtrlCpy(c.dest_size, dest, reinterpret_cast<u8*>(sour.data()));
    for (size_t i = 0; i < c.dest.size(); ++i) {
      EXPECT_EQ(dest[i], c.dest[i] < 0 ? 0xEE : c.dest[i]) << i;
    }
  }
}

}  // namespace
