// Text edit widget and its character picker. Closed, the widget is an option row (see
// TAVI_Cursor.h for the row protocol) showing a string's name and its first seven characters. OK
// on the row opens a full-screen editor (TAVI_CSR_EDIT): a BACK cell and a grid of character
// cells with a cursor moved by the arrow keys. OK on a character cell starts the character picker
// (TAVI_CSR_IME): up and down step through the current group's characters, left and right change
// the group, and the chosen character is written into the cell under the cursor as it changes;
// OK again stops picking. OK on the BACK cell closes the editor and copies the text back.
//
// The editor works on one working copy for the whole library, owned by the edit widget that
// opened it (its option index and string): while the editor is open every other edit widget draws
// nothing and ignores the keys, like the other widgets, so two edit widgets on a page never share
// or overwrite each other's text. The caller's string changes only when the editor is closed.
#pragma once

#include "TAVI_Type.h"

// One group of the picker.
struct IME_CLUSTER {
  u8 finger;        // index of the group's current character, remembered between uses
  const u8* name;   // shown in the status line
  const u8 size;    // number of characters
  const u8* table;  // the characters
};

// The picker.
struct EDIT_IME {
  u8 finger;                // index of the current group
  const u8 size;            // number of groups
  IME_CLUSTER* cluster[5];  // the groups, in picker order
};

// Groups in picker order: LOWER (a..z), UPPER (A..Z), NUMBER (digits and operators), SYMBOL
// (punctuation), CTRL (NUL, line feed, carriage return).
extern IME_CLUSTER IME_CLUSTER_LC, IME_CLUSTER_UC, IME_CLUSTER_NU, IME_CLUSTER_SY, IME_CLUSTER_CR;
extern EDIT_IME TAVI_ASCII_IME_REG;
extern EDIT_IME* const TAVI_ASCII_IME;

// The editor's working state, zero at start.
constexpr u16 TAVI_EDIT_MAX_CHARS = 40;       // editable characters at most
extern u8 edit_buf[TAVI_EDIT_MAX_CHARS + 1];  // working copy, always NUL-terminated
extern u16 edit_cursor_row;                   // cursor's cell within its line, 0..18
extern u16 edit_cursor_col;                   // cursor's line, 0..4
// Position p = 19 * edit_cursor_col + edit_cursor_row: 0 is the BACK cell, p >= 1 the cell of
// character p - 1 of edit_buf.

// buf is the caller's NUL-terminated string in an array of at least char_num + 1 bytes. Up to
// min(char_num, 40) characters are editable; the grid shows one cell more, where the terminator
// lies. A longer string is taken in cut to that length, and closing the editor writes that cut
// text back with its terminator: nothing past buf[char_num] is ever written.
void TAVI_Widget_Edit(u8 USN, const u8* name, u16 char_num, u8* buf);
inline void TAVI_Widget_Edit(u8 USN, const char* name, u16 char_num, u8* buf) {
  TAVI_Widget_Edit(USN, reinterpret_cast<const u8*>(name), char_num, buf);
}

// If sour is longer than dest_size characters, copies its first dest_size characters and writes
// no terminator; otherwise copies sour with its terminator. dest holds at least dest_size + 1
// bytes; sour is read no further than needed to decide.
void _String_LenCtrlCpy(u16 dest_size, u8* dest, u8* sour);
