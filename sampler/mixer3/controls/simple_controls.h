#pragma once
// The program's small owner-drawn controls for its dialogs and windows: Button, SimpleKnob,
// SimpleCheckBox, SimpleOptionButton and SimpleTabStrip, with the form runtime's mouse-button
// and shift masks (mouseButtonCode, shiftState) and translateColor. Events are callbacks,
// raised only by the user (setting a value or state from code raises nothing).
#include "controls/button.h"
#include "controls/owner_drawn_control.h"
#include "controls/simple_check_box.h"
#include "controls/simple_knob.h"
#include "controls/simple_tab_strip.h"
