// The display and menu library in one include.
#pragma once

#include "TAVI_Common.h"
#include "TAVI_Config.h"
#include "TAVI_Cursor.h"
#include "TAVI_Edit.h"
#include "TAVI_GBasic.h"
#include "TAVI_Graph.h"
#include "TAVI_Hardware.h"
#include "TAVI_Menu.h"
#include "TAVI_Picture.h"
#include "TAVI_Printf.h"
#include "TAVI_Spin.h"
#include "TAVI_Type.h"
#include "TAVI_Widget.h"
