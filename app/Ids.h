// Every window, command and timer id of the viewer, in one place. Menu commands and controls
// live in separate id spaces (menu events and control events never meet), so their values
// overlap on purpose: a new menu item takes the next number after the last menu id below.
#pragma once

#include <wx/defs.h>

enum ViewerId : int {
    // Menu items: File, Playback, Scene, View, Help.
    ID_OPEN_CAMERA = 1000,
    ID_OPEN_VIDEO_FILE = 1001,
    ID_EXIT = wxID_EXIT,
    ID_DRAW_AXIS = 1002,
    ID_OCCLUSION_WIREFRAME = 1003,
    ID_STEADY_OVERLAY = 1004,
    ID_HIDE_WHEN_BOARD_LOST = 1005,
    ID_FULL_SCREEN = 1006,
    ID_SAVE_SNAPSHOT = 1007,
    ID_RECORD = 1008,
    ID_EXPORT_POSES = 1009,
    ID_BOARD = 1010,
    ID_CAMERA_LENS = 1011,
    ID_PLAYBACK_PLAY_PAUSE = 1012,
    ID_PLAYBACK_STOP = 1013,
    ID_PLAYBACK_STEP_BACK = 1014,
    ID_PLAYBACK_STEP_FORWARD = 1015,
    ID_PLAYBACK_GO_TO_START = 1016,
    ID_PLAYBACK_GO_TO_END = 1017,
    ID_PLAYBACK_JUMP_BACK = 1018,
    ID_PLAYBACK_JUMP_FORWARD = 1019,
    ID_KEYBOARD_SHORTCUTS = 1020,
    // The view's right-click menu: full screen on or off whatever the View menu shows.
    ID_TOGGLE_FULL_SCREEN = 1021,
    ID_OPEN_MODEL = 1022,
    ID_CLOSE_MODEL = 1023,
    ID_MODEL = 1024,
    ID_ABOUT = wxID_ABOUT,
    // File > Open Recent: the toolkit's file-history ids, the most recent first.
    ID_RECENT_FIRST = wxID_FILE1,
    ID_RECENT_LAST = wxID_FILE9,

    // Playback panel controls.
    ID_SLIDER = 1000,
    ID_PLAY_PAUSE = 1001,
    ID_GO_TO_START = 1002,
    ID_STEP_BACK = 1003,
    ID_STOP = 1004,
    ID_STEP_FORWARD = 1005,
    ID_GO_TO_END = 1006,

    // The Board, camera and lens dialogs' controls.
    ID_BOARD_COLUMNS = 1100,
    ID_BOARD_ROWS = 1101,
    ID_BOARD_SQUARE = 1102,
    ID_CAMERA_CHOICE = 1110,
    ID_CAMERA_SIZE = 1111,
    // The Camera Lens dialog's buttons, which also end it.
    ID_LENS_SAVE = 1120,
    ID_LENS_LOAD = 1121,
    ID_LENS_LEARN_AGAIN = 1122,
    // The Model dialog's controls.
    ID_MODEL_FIT = 1130,
    ID_MODEL_SIZE = 1131,
    ID_MODEL_TURN = 1132,
    ID_MODEL_X = 1133,
    ID_MODEL_Y = 1134,
    ID_MODEL_TEAPOT = 1135,
    ID_MODEL_CHARACTER = 1136,

    // The playback panel's pacing timer.
    ID_PLAYBACK_TIMER = 20000,
    // The main window's watch over a model being loaded.
    ID_MODEL_LOAD_TIMER = 20001,
};

static_assert(ID_EXIT == 5006, "the Exit item uses the toolkit's standard exit id, 5006");
