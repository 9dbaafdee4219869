// The table of formats, and the lists of them that help and messages show.
#include "formats/formats.h"

#include <array>

#include "formats/evemu_reader.h"
#include "formats/libinput_recording_reader.h"
#include "formats/pointer_events_reader.h"
#include "formats/webdriver_actions_reader.h"

namespace quillo::pen {
namespace {

// The order matters to formatOfContent(), where the first row that recognizes a text wins, and to
// the lists shown to users. The first two rows give no `recognizes`, so only their name or
// extension selects them.
constexpr std::array formatTable{
    FormatEntry{"jsonl", "PointerEvents", "PointerEvents as JSON Lines", ".jsonl",
                readPointerEvents},
    FormatEntry{"json", "WebDriver actions", "WebDriver actions", ".json", readWebDriverActions},
    FormatEntry{"libinput", "libinput recording", "libinput recordings", ".yml",
                readLibinputRecording, looksLikeLibinputRecording},
    FormatEntry{"evemu", "evemu recording", "evemu recordings", ".evemu", readEvemu,
                looksLikeEvemu},
};

// "a, b or c" (with `lastComma`, "a, b, or c").
template <typename Part>
std::string listed(Part part, bool lastComma) {
    std::string text;
    for (std::size_t i = 0; i < formatTable.size(); ++i) {
        // With four rows the parts at 1 and 2 follow ", " and the one at 3 follows " or " or ", or
        // ".
        if (i > 0) text += i + 1 < formatTable.size() ? ", " : lastComma ? ", or " : " or ";
        text += part(formatTable[i]);
    }
    return text;
}

}  // namespace

// The table is static, so the span and the row pointers returned below stay valid for the whole
// run.
std::span<const FormatEntry> formats() { return formatTable; }

// The name must match exactly, including its case.
const FormatEntry* formatNamed(std::string_view name) {
    for (const FormatEntry& format : formatTable) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

const FormatEntry* formatOfExtension(std::string_view extension) {
    // The extension comes with its dot: ".YML" becomes ".yml" and finds the libinput row. Only A
    // to Z are lowered, so the result does not depend on the locale.
    std::string lower(extension);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const FormatEntry& format : formatTable) {
        if (format.extension == lower) return &format;
    }
    return nullptr;
}

const FormatEntry* formatOfContent(std::string_view start) {
    for (const FormatEntry& format : formatTable) {
        // Rows without a recognizer must be skipped before the call.
        if (format.recognizes != nullptr && format.recognizes(start)) return &format;
    }
    return nullptr;
}

std::string formatChoices() {
    return listed(
        [](const FormatEntry& f) {
            return std::string(f.name) + " (" + std::string(f.shortName) + ")";
        },
        false);
}

std::string formatDescriptions() {
    return listed([](const FormatEntry& f) { return std::string(f.longName); }, true);
}

}  // namespace quillo::pen
