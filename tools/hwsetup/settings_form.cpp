/*
 * Lets an operator edit a copy of the hardware and station settings with the keyboard and hands
 * the copy back only on a save. RunSettingsForm redraws the whole form, waits for one key and
 * applies it, until a key or a signal ends the loop. A Field number ties the parts together: it is
 * the selected line, the index into kFields and the case that ValueText, Switch and Change act on.
 */
#include "settings_form.h"

#include <cstdio>
#include <vector>

namespace zqtools {

namespace {

// The order must match the rows of kFields, and it is the order in which Up and Down move.
// kFieldCount stays last, since it sizes the table and wraps the selection.
enum Field { kIoBase, kDma, kIrq, kJoyMidi, kLineIn, kFm, kSerial, kFieldCount };

struct FieldLine {
    int row;  // 1-based, as the terminal counts
    const char* label;
    const char* hint;
};

constexpr FieldLine kFields[kFieldCount] = {
    {6, "I/O BASE ADDRESS  ", "220, 230, 240 or 250 (HEX)"},
    {7, "DMA CHANNEL       ", "0, 1 or 3"},
    {8, "INTERRUPT REQUEST ", "5, 7, 9 or 10"},
    {11, "JOYSTICK/MIDI TEST", "joystick and MIDI loop-back plugs"},
    {12, "LINE-IN REC TEST  ", "line-in record and playback"},
    {13, "FM PLAY TEST      ", "FM music"},
    {16, "SERIAL NUMBERS    ", "each board's serial asked for"},
};
// Between the key help on rows 18 and 19 and the closing note on row 22, so a refusal covers
// neither.
constexpr int kMessageRow = 21;

// The terminal's alternate screen, the cursor hidden, for as long as it lives.
class FormScreen {
   public:
    FormScreen() { Say("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J"); }
    // Drops any reverse video first, then undoes the constructor's steps in the opposite order.
    ~FormScreen() { Say("\x1b[0m\x1b[?25h\x1b[?1049l"); }
    // A copy would run the destructor a second time and leave the alternate screen while the form
    // still uses it.
    FormScreen(const FormScreen&) = delete;
    FormScreen& operator=(const FormScreen&) = delete;

    // One row, written from column 1 and blanked to its end.
    static std::string Row(int row, const std::string& text) {
        return "\x1b[" + std::to_string(row) + ";1H\x1b[K" + text;
    }
};

// Text longer than the width comes back uncut. The width is counted in bytes, which equals columns
// for plain ASCII.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// What the form changes: hardware.zel's settings and the station's own.
struct Chosen {
    HardwareSettings hardware;
    station_settings::Settings station;
};

std::string ValueText(const Chosen& chosen, int field) {
    const HardwareSettings& s = chosen.hardware;
    switch (field) {
        case kIoBase:
            return IoBaseText(s.ioBase);
        case kDma:
            return DmaChannelText(s.dmaChannel);
        case kIrq:
            return IrqText(s.irq);
        case kJoyMidi:
            return SwitchText(s.joyMidiTest);
        case kLineIn:
            return SwitchText(s.lineInTest);
        case kFm:
            return SwitchText(s.fmTest);
        default:
            return SwitchText(chosen.station.serialNumbers);
    }
}

// The pointer leads into *chosen, so writing through it changes the form's copy. Null marks a
// field with a list of choices instead of on and off; Change and the y and n keys tell the two
// kinds apart by it.
bool* Switch(Chosen* chosen, int field) {
    switch (field) {
        case kJoyMidi:
            return &chosen->hardware.joyMidiTest;
        case kLineIn:
            return &chosen->hardware.lineInTest;
        case kFm:
            return &chosen->hardware.fmTest;
        case kSerial:
            return &chosen->station.serialNumbers;
        default:
            return nullptr;
    }
}

// The sign of step matters only for a field with a list of choices; a switch flips either way.
void Change(Chosen* chosen, int field, int step) {
    HardwareSettings* s = &chosen->hardware;
    if (bool* on = Switch(chosen, field)) {
        *on = !*on;
        return;
    }
    switch (field) {
        case kIoBase:
            s->ioBase = NextChoice(kIoBases, s->ioBase, step);
            break;
        case kDma:
            s->dmaChannel = NextChoice(kDmaChannels, s->dmaChannel, step);
            break;
        // Only kIrq gets here, as the switches have returned above. A new field with a list of
        // choices needs its own case, or it would change the IRQ.
        default:
            s->irq = NextChoice(kIrqs, s->irq, step);
            break;
    }
}

void Draw(const std::string& fileName, bool fileExists, const std::string& stationFileName,
          const Chosen& s, int selected, const std::string& message) {
    std::string out = FormScreen::Row(1, "\x1b[7m" +
                                             Padded(" ZQ410 Board Test Program: hardware "
                                                    "settings",
                                                    79) +
                                             "\x1b[0m");
    out += FormScreen::Row(
        3, "  Settings file: " + fileName + (fileExists ? "" : " (new: the station's defaults)"));
    out += FormScreen::Row(5, "  The board");
    out += FormScreen::Row(10, "  The optional tests");
    out += FormScreen::Row(15, "  The station (" + stationFileName + ")");
    for (int field = 0; field < kFieldCount; ++field) {
        // The fixed width lines the hints up and keeps the highlighted bar equally long for short
        // and long values.
        std::string value = " " + Padded(ValueText(s, field), 20);
        if (field == selected) value = "\x1b[7m" + value + "\x1b[0m";
        out += FormScreen::Row(kFields[field].row, std::string("    ") + kFields[field].label +
                                                       ":" + value + " " + kFields[field].hint);
    }
    out += FormScreen::Row(18, "  Up/Down: choose a setting    Left/Right or Space: change it");
    out += FormScreen::Row(19, "  Enter: save and leave        Esc: leave without saving");
    out += FormScreen::Row(kMessageRow, message.empty() ? "" : "  " + message);
    out += FormScreen::Row(22, "  The station reads its files when it starts: new settings count");
    out += FormScreen::Row(23, "  from its next start.");
    Say(out);
}

// Compares the key's whole byte sequence, so an arrow key, which begins with the Escape byte,
// matches only its own entry.
bool IsAny(const std::string& bytes, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (bytes == key) return true;
    }
    return false;
}

}  // namespace

FormEnd RunSettingsForm(Console* console, const std::string& fileName, bool fileExists,
                        HardwareSettings* settings, const std::string& stationFileName,
                        station_settings::Settings* station) {
    console->EnterRawMode();
    FormScreen screen;
    // All edits go to this copy; leaving or a stop signal returns with the caller's settings
    // untouched.
    Chosen chosen = {*settings, *station};
    int selected = 0;
    std::string message;
    for (;;) {
        Draw(fileName, fileExists, stationFileName, chosen, selected, message);
        // A message is drawn once and cleared here, so it stays on the screen until the next key
        // and then goes.
        message.clear();
        Key key = console->WaitKey();
        // Looked at before the key, so a stop is reported as kStopped even when the wait also
        // ended with a key or the end of input.
        if (Console::PendingSignal() != 0) return FormEnd::kStopped;
        const std::string& b = key.bytes;
        // "\x03" is Ctrl-C arriving as a plain byte; it leaves without saving, like Esc.
        if (key.kind == Key::kEnded || key.IsEscape() || IsAny(b, {"q", "Q", "\x03"})) {
            return FormEnd::kLeave;
        }
        if (IsAny(b, {"\x1b[A", "\x1bOA", "\x1b[Z"})) {
            // kFieldCount is added first so the remainder cannot be negative: from field 0, (0 + 7
            // - 1) % 7 is 6, the last line.
            selected = (selected + kFieldCount - 1) % kFieldCount;
        } else if (IsAny(b, {"\x1b[B", "\x1bOB", "\t"})) {
            selected = (selected + 1) % kFieldCount;
        } else if (IsAny(b, {"\x1b[C", "\x1bOC", " ", "+"})) {
            Change(&chosen, selected, 1);
        } else if (IsAny(b, {"\x1b[D", "\x1bOD", "-"})) {
            Change(&chosen, selected, -1);
        } else if (IsAny(b, {"y", "Y", "n", "N"}) && Switch(&chosen, selected)) {
            *Switch(&chosen, selected) = b == "y" || b == "Y";
        } else if (IsAny(b, {"\r", "\n", "\r\n"})) {
            // Only the hardware settings are checked, but both structs are copied together, so a
            // refusal hands back neither. The form stays open with the changes kept.
            std::string refusal = Refusal(chosen.hardware);
            if (refusal.empty()) {
                *settings = chosen.hardware;
                *station = chosen.station;
                return FormEnd::kSave;
            }
            message = "Not saved: " + refusal + ".";
        }
    }
}

}  // namespace zqtools
