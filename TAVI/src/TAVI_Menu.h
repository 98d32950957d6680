// Menu pages and key input: the page records, the key queue and the engine's state.
#pragma once

#include "TAVI_Config.h"
#include "TAVI_Type.h"

// One page of the menu tree; the application defines one per page.
struct MENU_PAGE {
  const u8* pageTitle;    // zero-terminated, at most 17 characters fit the title bar
  MENU_PAGE* parentPage;  // where the back key returns to; null for the home page
  void (*pageFunc)();     // draws the page's widgets, once per cycle while the page is current
};

// Ring of key codes. Empty when Read equals Write, so it holds at most four pending codes.
struct GUI_FIFO {
  u8 FIFOBuffer[TAVI_KEY_FIFO_SIZE];
  u8 Read;   // next slot to read
  u8 Write;  // next slot to write
};

// Lock register bits, set by widgets in the middle of an edit. While any is set the cursor does
// not move, the back key does nothing and the title bar shows no back mark.
constexpr u8 TAVI_CSR_SPIN = 0x01;  // a spin widget is in edit mode
constexpr u8 TAVI_CSR_EDIT = 0x02;  // the full-screen text editor is open
constexpr u8 TAVI_CSR_IME = 0x04;   // the text editor's character picker is active

extern MENU_PAGE* current_page;  // the page shown
extern u8 cur_key;               // key code of the current cycle
extern GUI_FIFO _key_cache;      // the key queue
extern u8 TAVI_CSR;              // lock register

// Makes home_page current and empties the key queue.
void TAVI_Menu_SetHomePage(MENU_PAGE* home_page);
// Queues one key code (TAVI_KEY_NONE included) for the next cycle.
void TAVI_InputKey(u8 key_code);
// The key code of the current cycle; every widget of the cycle reads the same one.
u8 TAVI_GetCurrentKey();
// One user-interface cycle: takes one key from the queue, draws the title bar, runs the current
// page's function, then handles the back key (tested after the page function, so a lock set
// in this cycle holds): with no lock and a parent page, the parent becomes current from the next
// cycle on, its cursor at the first option.
void TAVI_Menu_PageStage();
// The title bar of page in the top text row (y 56..63): "[ title ]" centred between two rules,
// and the back mark at the left when the page has a parent and no lock is set.
void TAVI_Menu_Title(MENU_PAGE* page);

void FIFO_Init();
// No test for a full queue: a fifth pending code makes the queue read as empty.
void FIFO_EnQueue(u8 KeyCode);
// The oldest pending code, or TAVI_KEY_NONE when the queue is empty.
u8 FIFO_DeQueue();

// ---- The car's pages --------------------------------------------------------------------------
// "SmartCar", the home page: the guide-wire readings, the roundabout state and the tilt; the run
// flag, the roundabout logic, the speed settings and the balance point to edit; the button that
// saves the gains. Its first row leads to "Debug": the six controller gains and the speed limit.
// Every row shows or edits the control code's live variable, so an edit takes effect in the next
// control cycle; it survives power-off once "flashsave" has been pressed.
extern MENU_PAGE UI_MENU;
extern MENU_PAGE UI_Debug;
void _UI_MENU();
void _UI_Debug();
