// The whole station on the virtual PC, as the operator drives it from the
// main menu: the station directory as the first start leaves it, and the
// operator's steps for the menu, the login form and the prompts of a lot.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "shell/startup.h"
#include "support/prompts.h"
#include "support/virtual_pc.h"
#include "support/file_bytes.h"

namespace robust {

using prompt::kMenu;
using prompt::kVerdict;
using prompt::kPassed;
using prompt::kFailed;

// The login form, as the operator reads it.
inline const char kLoginForm[] = " Test Entry Window ";
// The prompt of a save that failed, before the file's name.
inline const std::string kCannotSave = " Cannot save ";

// The default hardware file, as the first start writes it.
inline const char kHardwareFile[] = "\x20\x02\x01\x00\x07\x00\x00\x00\x00\x00\x00\x00";

using vpc::FileBytes;

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void LayOutStation() {
    WriteBytes("hardware.zel", std::string(kHardwareFile, 12));
}

// Runs the program from start-up to its end; the exit code.
inline int RunStation(vpc::VirtualPc& pc) {
    return pc.Run([] { StationMain(); });
}

// The operator's steps, in order.
class Operator {
   public:
    explicit Operator(vpc::VirtualPc& pc) : pc_(pc) {}

    // Space in the main menu: the login form.
    Operator& TestBoards() {
        pc_.op().When(kMenu).AfterTicks(1).Type(" ");
        return *this;
    }
    Operator& Quit() {
        pc_.op().When(kMenu).AfterTicks(1).Type("q");
        return *this;
    }

    // Fills both fields of the login form with exactly these texts and
    // submits it. The form opens in the operator ID field, and comes back
    // after Next Lot in the lot number field.
    Operator& Login(const std::string& op, const std::string& lot, bool inLotField) {
        std::vector<pc::Word> keys;
        if (inLotField) keys.push_back(pc::key::kUp);
        Field(op, 3, &keys);
        keys.push_back(pc::key::kTab);
        Field(lot, 8, &keys);
        keys.push_back(pc::key::kEnter);
        pc_.op().When(kLoginForm);
        // A few keys at a time: the key buffer holds 15.
        for (std::size_t at = 0; at < keys.size(); at += 8) {
            std::vector<pc::Word> part(keys.begin() + at,
                                       keys.begin() + std::min(keys.size(), at + 8));
            pc_.op().AfterTicks(1).Do([part](vpc::VirtualPc& pc) {
                for (pc::Word key : part) pc.Press(key);
            });
        }
        return *this;
    }
    // Enter in the lot number field: the form as it stands.
    Operator& Submit() {
        pc_.op().When(kLoginForm).AfterTicks(1).Press(pc::key::kEnter);
        return *this;
    }

    // A save at a label key that fails holds the board at a prompt that
    // names the file: Esc there ends the lot run, and Esc at the login form
    // that comes back goes on to the main menu.
    Operator& GiveUpSave(const std::string& dosPath) {
        pc_.op().When(kCannotSave + dosPath + ":").AfterTicks(2).Type("\x1b");
        pc_.op().When(kLoginForm).AfterTicks(1).Type("\x1b");
        return *this;
    }

    // The operator answers the prompt that shows this text with the key.
    Operator& At(const char* prompt, const char* key) {
        pc_.op().When(prompt).AfterTicks(2).Type(key);
        return *this;
    }
    // Looks at the screen (or changes the bench) once it shows the text.
    Operator& Look(const std::string& text, std::function<void(vpc::VirtualPc&)> look) {
        pc_.op().When(text).Do(std::move(look));
        return *this;
    }

   private:
    // Overwrites the field from its first position; Delete removes what an
    // earlier, longer text left behind it.
    static void Field(const std::string& text, std::size_t editable, std::vector<pc::Word>* keys) {
        for (char c : text) keys->push_back(pc::key::ForChar(c));
        if (text.size() < editable) {
            for (std::size_t i = text.size(); i < editable; ++i) keys->push_back(pc::key::kDelete);
        }
    }

    vpc::VirtualPc& pc_;
};

}  // namespace robust
