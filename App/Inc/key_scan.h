// The car's six keys as the menu's key codes. Key_Scan runs every 100 ms in the user-interface
// cycle and samples the keys once: sampling slower than contacts bounce (a few ms) debounces
// them, since a bounce can make at most one sample read a press early or late, never a second
// press. A key pressed since the last scan gives its code once; keys pressed together come out
// one per scan in the order of the table.
//
//   KEY_U -> TAVI_KEY_UP     KEY_D -> TAVI_KEY_DOWN   KEY_L -> TAVI_KEY_LEFT
//   KEY_R -> TAVI_KEY_RIGHT  KEY_A -> TAVI_KEY_OK     KEY_B -> TAVI_KEY_BACK
#pragma once

// The code of one key newly pressed, or TAVI_KEY_NONE (0).
int Key_Scan();
