#pragma once

// Numbers of the resources and commands, as the resource files under en/ and
// ko/ carry them.

// Menu commands and accelerators
constexpr unsigned ID_START = 32771;
constexpr unsigned ID_STOP = 32772;
constexpr unsigned ID_METRONOME_MODE = 32773;
constexpr unsigned ID_TAP_MODE = 32774;
constexpr unsigned ID_MUTE = 32775;
constexpr unsigned ID_SET_TICK_SOUND = 32776;
constexpr unsigned ID_SET_BEAT = 32777;
constexpr unsigned ID_SET_TEMPO = 32778;
constexpr unsigned ID_NEXT_BEAT = 32781;
constexpr unsigned ID_TEMPO_DOWN = 32782;
constexpr unsigned ID_SPACE = 32783;
constexpr unsigned ID_TEMPO_UP = 32784;
constexpr unsigned ID_HELP_FILE = 32785;
constexpr unsigned ID_KOREAN_DISPLAY = 32787;
constexpr unsigned ID_ONLINE_FORUM = 32795;
constexpr unsigned ID_TIP_OF_THE_DAY = 32796;
constexpr unsigned ID_ONLINE_INFORMATION = 32797;
constexpr unsigned ID_ONLINE_FAQ = 32798;
constexpr unsigned ID_ONLINE_CHECK_UPDATE = 32799;
constexpr unsigned ID_TEMPO_TRAINER = 32800;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;

// Strings
constexpr unsigned IDR_MAINFRAME = 128; // title; also menu, accelerators, icon
constexpr unsigned IDS_APP_NAME = 57344;
constexpr unsigned IDS_BEAT_EXISTS = 61207;
constexpr unsigned IDS_FIRST_TIP = 61214; // tip n is IDS_FIRST_TIP + n - 1
constexpr unsigned IDS_NO_MIDI_MAPPER = 61230;
constexpr unsigned IDS_DEVICE_UNUSABLE = 61231;
constexpr unsigned IDS_WAVE_NOT_FOUND = 61233;
constexpr unsigned IDS_WAVE_BAD_FORMAT = 61234;
constexpr unsigned IDS_WAVE_NO_MEMORY = 61235;
constexpr unsigned IDS_INVALID_TEMPO = 61236;
constexpr unsigned IDS_DEVICE_ALLOCATED = 61237;
constexpr unsigned IDS_RESTART_FOR_LANGUAGE = 61238;
constexpr unsigned IDS_HELP_FILE = 61240;
constexpr unsigned IDS_ONLINE_INFORMATION = 61241;
constexpr unsigned IDS_ONLINE_FAQ = 61242;
constexpr unsigned IDS_ONLINE_FORUM = 61243;
constexpr unsigned IDS_ONLINE_CHECK_UPDATE = 61244;
constexpr unsigned IDS_SETTINGS_NOT_SAVED = 61245;
constexpr unsigned IDS_INVALID_START_TEMPO = 61246;
constexpr unsigned IDS_INVALID_TARGET_TEMPO = 61247;
constexpr unsigned IDS_INVALID_TRAINER_STEP = 61248;
constexpr unsigned IDS_INVALID_TRAINER_MEASURES = 61249;

// The hand over the panel's controls and the about box.
constexpr unsigned IDC_HAND = 319;
