/* A small program for the Tessera handheld: runs from AXI RAM, keeps its
   data in DTCM and a table of noise in SRAM1. Its code and text compress
   well, the noise does not. */
#include <stdint.h>

/* Its address, not its value, becomes the first vector entry. */
extern uint32_t _estack;
void Reset_Handler(void);
void Default_Handler(void);

/* The vector table's name can be changed so that a test program can name
   its table elsewhere (see build.sh). */
#ifndef VECTOR_TABLE_NAME
#define VECTOR_TABLE_NAME g_pfnVectors
#endif

/* Placed in its own section and marked used, so the linker keeps the 16 entries even though no
   code refers to them; zeros fill the slots no handler takes. */
__attribute__((section(".isr_vector"), used)) void (*const VECTOR_TABLE_NAME[16])(void) = {
    (void (*)(void)) & _estack,
    Reset_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    Default_Handler,
    0,
    0,
    0,
    0,
    Default_Handler,
    Default_Handler,
    0,
    Default_Handler,
    Default_Handler,
};

static const char* const Messages[] = {
    "Hello from the Tessera handheld!",
    "Press any key to continue.",
    "The quick brown fox jumps over the lazy dog.",
    "Loading the file system, please wait...",
    "The file system is ready. Choose a program from the list.",
    "Low battery: please connect the charger.",
    "Settings saved. The device restarts now.",
};

/* Has a starting value, so it takes bytes in the program file; Ticks and Screen start as zero and
   take none. */
volatile uint32_t Counter = 7;
volatile uint32_t Ticks;
/* Indexed as [column][row]: 40 columns of 25 rows. */
char Screen[40][25];

#include "noise.inc"

static uint32_t Checksum(const uint8_t* Data, uint32_t Size) {
  uint32_t Sum = 0x12345678u;
  for (uint32_t I = 0; I < Size; ++I)
    Sum = (Sum << 5) ^ (Sum >> 27) ^ Data[I];
  return Sum;
}

static void PutText(int Row, const char* Text) {
  /* Stops at the terminator or at column 40, whichever comes first. */
  for (int Col = 0; Col < 40 && Text[Col]; ++Col)
    Screen[Col][Row] = Text[Col];
}

static void ClearScreen(void) {
  for (int Col = 0; Col < 40; ++Col)
    for (int Row = 0; Row < 25; ++Row)
      Screen[Col][Row] = ' ';
}

/* The help pages: plain text, as most programs for the device carry. */
static const char* const HelpPages[] = {
    "TESSERA HELP\n\nUse the arrow keys to move between the programs in the list. "
    "Press A to start the selected program and B to return to the list. "
    "Hold the menu key for two seconds to open the settings of the device.",
    "FILES\n\nPrograms and their data live in the file system of the device. "
    "A program is a package of segments that the loader copies into RAM before it starts. "
    "Packages may be compressed; the loader unpacks them on the way into RAM.",
    "SETTINGS\n\nBrightness: use left and right to change the brightness of the screen. "
    "Volume: use left and right to change the volume of the speaker. "
    "Sleep: choose after how many minutes without a key press the device goes to sleep.",
    "BATTERY\n\nThe battery lasts about eight hours of play. Connect the charger when the "
    "battery symbol turns red. The device keeps running while it charges; charging takes "
    "about two hours when the device is switched off and about three hours while you play.",
    "ABOUT\n\nTessera handheld, firmware for programs in RAM. This program shows the help "
    "pages and the messages of the device. Press B to return to the list of programs.",
};

static char* FormatNumber(char* Out, uint32_t Value) {
  char Digits[12];
  int Count = 0;
  /* The digits come out lowest first and are copied back reversed, so 120 gives "021" and then
     "120". The do-while writes "0" for zero, and the returned pointer is at the terminator, so a
     caller can append to it. */
  do {
    Digits[Count++] = (char)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0)
    *Out++ = Digits[--Count];
  *Out = 0;
  return Out;
}

static int WrapText(const char* Text, int FirstRow) {
  int Row = FirstRow, Col = 0;
  for (const char* P = Text; *P && Row < 25; ++P) {
    /* A full line of 40 columns moves on to the next row before the character is placed; a newline
       only moves on and takes no column. */
    if (*P == '\n' || Col == 40) {
      ++Row;
      Col = 0;
      if (*P == '\n')
        continue;
    }
    Screen[Col++][Row] = *P;
  }
  /* The row after the last one written. */
  return Row + 1;
}

static void ShowHelp(uint32_t Page) {
  char Footer[24] = "Page ";
  char* End = FormatNumber(Footer + 5, Page + 1);
  *End++ = '/';
  /* Writes the number of help pages, 5, after the slash. */
  FormatNumber(End, sizeof(HelpPages) / sizeof(HelpPages[0]));
  ClearScreen();
  WrapText(HelpPages[Page % (sizeof(HelpPages) / sizeof(HelpPages[0]))], 0);
  PutText(24, Footer);
}

void Reset_Handler(void) {
  ClearScreen();
  for (uint32_t I = 0; I < sizeof(Messages) / sizeof(Messages[0]); ++I)
    PutText((int)I, Messages[I]);
  Counter += Checksum(Noise, sizeof(Noise));
  for (;;) {
    ++Ticks;
    /* Every 2^20 ticks the next page is shown; Ticks >> 20 counts how many times this has
       happened. */
    if ((Ticks & 0xFFFFF) == 0)
      ShowHelp(Ticks >> 20);
  }
}

void Default_Handler(void) {
  for (;;)
    ;
}
