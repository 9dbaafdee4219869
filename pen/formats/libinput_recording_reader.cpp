// A libinput recording read as it streams. Its YAML is the block layout the
// manual page documents: mappings and sequences by indentation (a sequence
// may stand at its key's own indentation), flow sequences of decimal
// integers, plain, single- or double-quoted scalars, comments. The keys the
// format specifies are read where it puts them; every other key, with all
// that is indented below it, is passed over unread, as the format asks of a
// parser; a flow collection such an unread key opens goes on, whatever its
// indentation, until it closes (as a device's HID report descriptor does,
// its closing bracket at the key's own column). Anything else where a
// specified key is (a tag, an anchor, a flow mapping, a value over several
// lines) is refused with its line: nothing is read that is not the
// documented format.
#include "formats/libinput_recording_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "formats/evdev_recording.h"
#include "formats/text_input.h"

namespace quillo::pen {
namespace {

// What a key or a sequence item is in the format.
enum class Place {
    Root,
    // What is below an Ignored place is Ignored too, since keyIn() and itemIn() give nothing else
    // for it.
    Ignored,
    Version,
    NDevices,
    Devices,
    Device,
    Node,
    Evdev,
    Name,
    Codes,
    CodesOfType,
    Absinfo,
    AbsinfoOfCode,
    Properties,
    Events,
    Frame,
    FrameEvdev,
    FrameEvent,
};

// Tells what a key means from where it stands: "evdev" is the description within a device, the
// list of events within a frame, and Ignored at the root.
Place keyIn(Place parent, std::string_view key) {
    switch (parent) {
        case Place::Root:
            if (key == "version") return Place::Version;
            if (key == "ndevices") return Place::NDevices;
            if (key == "devices") return Place::Devices;
            return Place::Ignored;
        case Place::Device:
            if (key == "node") return Place::Node;
            if (key == "evdev") return Place::Evdev;
            if (key == "events") return Place::Events;
            return Place::Ignored;
        case Place::Evdev:
            if (key == "name") return Place::Name;
            if (key == "codes") return Place::Codes;
            if (key == "absinfo") return Place::Absinfo;
            if (key == "properties") return Place::Properties;
            return Place::Ignored;
        case Place::Codes:
            // Every key is accepted here and under absinfo; value() later checks that it is a
            // number.
            return Place::CodesOfType;
        case Place::Absinfo:
            return Place::AbsinfoOfCode;
        case Place::Frame:
            // Other kinds of record in a frame become Ignored directly below Frame, which is the
            // pattern inOtherRecord() looks for.
            return key == "evdev" ? Place::FrameEvdev : Place::Ignored;
        default:
            return Place::Ignored;
    }
}

// The places whose keys or items are read.
bool isMapping(Place p) {
    // A place in neither this list nor the next, such as Name or Version, takes a value only;
    // readContent() refuses keys and items below it.
    return p == Place::Root || p == Place::Device || p == Place::Evdev || p == Place::Codes ||
           p == Place::Absinfo || p == Place::Frame;
}
bool isSequence(Place p) {
    return p == Place::Devices || p == Place::Events || p == Place::FrameEvdev;
}

Place itemIn(Place parent) {
    switch (parent) {
        case Place::Devices:
            return Place::Device;
        case Place::Events:
            return Place::Frame;
        case Place::FrameEvdev:
            return Place::FrameEvent;
        default:
            return Place::Ignored;
    }
}

// One level of the nesting the current line is in. From the bottom of the stack to the top the
// columns grow, except that an item's dash may stand at the column of the key that holds it.
struct Entry {
    std::size_t column;  // of the key, or of the item's dash
    bool item;
    Place place;
    bool open;  // a key without a value on its line, or an item: children may follow
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// A flow sequence of decimal integers, "[1, -2, 3]", and only a comment
// after it.
bool readIntegers(std::string_view text, std::vector<std::int64_t>& out) {
    // The caller's vector is reused, and holds what was read so far when the text is refused, so
    // it is to be used only after true.
    out.clear();
    std::size_t i = 0;
    const auto skip = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    if (text.empty() || text[0] != '[') return false;
    ++i;
    skip();
    // "[]" is a valid, empty list. It is handled apart because the loop below expects a number
    // first, which also refuses a comma right before the bracket, as in "[1, ]".
    if (i < text.size() && text[i] == ']') {
        ++i;
    } else {
        for (;;) {
            skip();
            std::int64_t value = 0;
            const char* begin = text.data() + i;
            // from_chars skips no spaces, hence skip() before it; `end` tells how far to move on.
            const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
            if (ec != std::errc{} || out.size() >= 64) return false;
            out.push_back(value);
            i += static_cast<std::size_t>(end - begin);
            skip();
            if (i >= text.size()) return false;
            if (text[i] == ']') {
                ++i;
                break;
            }
            if (text[i] != ',') return false;
            ++i;
        }
    }
    skip();
    // Text after the bracket other than a comment refuses the whole list.
    return i == text.size() || text[i] == '#';
}

// A scalar's text: plain (up to a comment), single-quoted or double-quoted
// with the escapes YAML gives it; nothing for anything else.
std::optional<std::string> readScalar(std::string_view text) {
    std::string value;
    // No text is an empty string, not a refusal; callers that need content test for it.
    if (text.empty()) return value;
    const char first = text.front();
    if (first == '"' || first == '\'') {
        std::size_t i = 1;
        for (;; ++i) {
            if (i >= text.size()) return std::nullopt;
            const char c = text[i];
            if (first == '\'' && c == '\'') {
                // Two single quotes within single quotes stand for one: 'a''b' gives a'b. The
                // loop's ++i passes over the second.
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            if (first == '"' && c == '"') break;
            if (first == '"' && c == '\\') {
                // A backslash as the last character leaves the string unclosed on this line, so it
                // is refused like a missing quote.
                if (++i >= text.size()) return std::nullopt;
                switch (text[i]) {
                    case 'n':
                        value += '\n';
                        break;
                    case 't':
                        value += '\t';
                        break;
                    case '\\':
                        value += '\\';
                        break;
                    case '"':
                        value += '"';
                        break;
                    case '/':
                        value += '/';
                        break;
                    case '0':
                        value += '?';
                        break;
                    default:
                        // Other escapes are refused rather than kept as they stand.
                        return std::nullopt;
                }
                continue;
            }
            value += c;
        }
        const std::string_view rest = trimmed(text.substr(i + 1));
        // After the closing quote only a comment may follow.
        if (!rest.empty() && rest.front() != '#') return std::nullopt;
        return value;
    }
    // These characters begin something other than a plain scalar in YAML, such as a collection, an
    // anchor, an alias, a tag or a block scalar.
    if (first == '[' || first == '{' || first == '&' || first == '*' || first == '!' ||
        first == '|' || first == '>' || first == '@' || first == '`') {
        return std::nullopt;
    }
    // Only a # after a space starts a comment: "Pen #2" gives "Pen", while "Pen#2" stays whole.
    // Without a comment, npos makes substr take everything.
    const std::size_t comment = text.find(" #");
    return std::string(trimmed(text.substr(0, comment)));
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    // Going through readScalar() lets a number be quoted or have a comment behind it: `1 # first`
    // gives 1, `1 2` nothing.
    const std::optional<std::string> scalar = readScalar(text);
    if (!scalar || scalar->empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(scalar->data(), scalar->data() + scalar->size(), value);
    if (ec != std::errc{} || end != scalar->data() + scalar->size()) return std::nullopt;
    return value;
}

// How many flow collections ("[", "{") the text opens and leaves open, less
// those it closes; brackets within quotes or after a comment do not count.
int flowDepthChange(std::string_view text) {
    // The result can be negative: "[1, [2" gives 2, "3]]" gives -2, and a caller adding up the
    // lines arrives at 0. Quotes are followed within one line only.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            // Passes over the escaped character, so that \" does not end the string.
            if (quote == '"' && c == '\\') {
                ++i;
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '#' && (i == 0 || text[i - 1] == ' ')) break;
        if (c == '"' || c == '\'') quote = c;
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') --depth;
    }
    return depth;
}

// The line's content without a whole-line comment: empty for blank and
// comment lines.
bool isBlank(std::string_view content) { return content.empty() || content.front() == '#'; }

// Follows the indentation with a stack of the keys and items that the current line is within. Each
// line first pops the entries it has left, then pushes what it opens, and the entry on top decides
// through keyIn(), itemIn() and value() how the text is read. Popping has effects as well: leaving
// a device adds it to recording_ if its events have not done so. Values collect in device_ until
// then.
class Reader {
public:
    Reader(const std::string& name, const ReadOptions& options)
        : name_(name), recording_(options) {}

    ReadResult read(LineReader& lines) {
        if (!evdev::readEachLine(
                lines, line_, [this](std::string_view line) { return readLine(line); },
                [this](std::size_t column, const std::string& m) { return fail(column, m); })) {
            return std::move(result_);
        }
        // Tested before anything else, because an unclosed collection swallows all lines after it
        // and would make the later checks misleading. The message goes to the line that opened it.
        if (unreadFlowDepth_ > 0) {
            line_ = unreadFlowLine_;
            return failed("a \"[\" or \"{\" opened here is never closed");
        }
        // The end of the text closes every open entry; this is what adds a last device that has no
        // events.
        while (!stack_.empty()) {
            if (!pop()) return std::move(result_);
        }
        line_ = lines.lineNumber();
        if (!version_) return failed("not a libinput recording: expected \"version: 1\" first");
        // ndevices may be absent; it is compared only when it was given, and only now that all
        // devices are counted.
        if (ndevices_ && *ndevices_ != devices_) {
            return failed("ndevices is " + std::to_string(*ndevices_) + " but " +
                          std::to_string(devices_) +
                          (devices_ == 1 ? " device is" : " devices are") + " recorded");
        }
        if (!recording_.hasInput()) {
            // Points at the first device, or at the end of the text if there was none.
            line_ = devicesLine_ == 0 ? line_ : devicesLine_;
            return failed("no pen tablet or touchscreen among the devices recorded (" +
                          recording_.devicesSeen() + ")");
        }
        recording_.finish(result_);
        return std::move(result_);
    }

private:
    bool fail(std::size_t column, const std::string& message) {
        result_ = ReadResult{};
        result_.error = evdev::refusalAt(name_, line_, column, message);
        return false;
    }
    // For refusals found after the last line, where there is no column to name: hands the error
    // out as read()'s result.
    ReadResult failed(const std::string& message) {
        fail(1, message);
        return std::move(result_);
    }

    // The root is never pushed, so an empty stack stands for it.
    Place top() const { return stack_.empty() ? Place::Root : stack_.back().place; }

    // A line; one within a record of the events other than an evdev frame
    // (libinput's own events, a HID report) is counted as skipped.
    bool readLine(std::string_view line) {
        // The content goes first, since the line itself may leave or enter a record, and the
        // question below is about the stack after it.
        if (!readContent(line)) return false;
        if (!inOtherRecord()) return true;
        const std::size_t start = line.find_first_not_of(" \t");
        // Blank and comment lines are not counted.
        if (start != std::string_view::npos && line[start] != '#') recording_.skipRecordLine();
        return true;
    }

    bool inOtherRecord() const {
        if (stack_.empty() || stack_.back().place != Place::Ignored) return false;
        for (auto e = stack_.rbegin(); e != stack_.rend(); ++e) {
            // The nearest entry that is read decides: a Frame means another kind of record, while
            // a Device means an unread key of the description, which is not counted.
            if (e->place != Place::Ignored) return e->place == Place::Frame;
        }
        return false;
    }

    bool readContent(std::string_view line) {
        if (unreadFlowDepth_ > 0) {
            // Indentation means nothing in here, so the stack stays untouched. With depth 1 a line
            // "]" brings it to 0, and the next line is read normally; a depth below 0 counts as
            // closed too.
            unreadFlowDepth_ += flowDepthChange(line);
            return true;
        }
        std::size_t column = 0;
        while (column < line.size() && line[column] == ' ') ++column;
        if (column < line.size() && line[column] == '\t') {
            // Tabs are let through only deeper than an ignored entry. An Ignored top means that
            // the stack is not empty, so back() is valid.
            if (top() == Place::Ignored && column > stack_.back().column) return true;
            return fail(column + 1, "expected spaces, not a tab, to indent");
        }
        std::string_view content = line.substr(column);
        // Returns before any popping, so that a blank or comment line closes nothing, whatever its
        // column.
        if (isBlank(content)) return true;
        if (line_ == 1 && content.starts_with("---")) return true;
        // Applies until the first key is on the stack. A "version:" without a value gets past this
        // and is refused by pop() when the next key arrives.
        if (!version_ && stack_.empty() && !content.starts_with("version:")) {
            return fail(column + 1, "not a libinput recording: expected \"version: 1\" first");
        }
        // The sequence items the line opens, one dash each.
        while (content.front() == '-' && (content.size() == 1 || content[1] == ' ')) {
            // Leaves the previous item of the same sequence, so that the top is the key holding
            // the sequence.
            if (!popTo(column, true)) return false;
            const Place parent = top();
            // The key above already had its value on its own line, as in "name: Pen" with a dash
            // below it.
            if (!stack_.empty() && !stack_.back().open && parent != Place::Ignored) {
                return fail(column + 1, "a sequence item where a value was given");
            }
            if (parent != Place::Ignored && !isSequence(parent)) {
                return fail(column + 1, "a sequence item where the format has none");
            }
            // The device's state must be reset before the keys of this item are read, some of
            // which may stand on the same line.
            if (parent == Place::Devices) startDevice();
            stack_.push_back({column, true, itemIn(parent), true});
            std::size_t next = 1;
            while (next < content.size() && content[next] == ' ') ++next;
            // What follows the dash is treated as if it stood alone at its own column: "  -
            // evdev:" pushes an item at column 2 and then a key at column 4, and a further key at
            // column 4 on the next line belongs to the same item.
            column += next;
            content = content.substr(next);
            // A dash alone opens the item for the lines below. The return also keeps front() from
            // being called on empty text.
            if (isBlank(content)) return true;
        }
        // A key, with its value or without; or an item's value.
        const bool quoted = content.front() == '"' || content.front() == '\'';
        // A colon within quotes or brackets makes no key, so such content is always taken as a
        // value.
        const bool flow = content.front() == '[' || content.front() == '{';
        std::size_t colon = std::string_view::npos;
        if (!quoted && !flow) {
            for (std::size_t i = 0; i < content.size(); ++i) {
                // A colon ends a key only before a space or at the end of the line, so "12:30" is
                // not one.
                if (content[i] == ':' && (i + 1 == content.size() || content[i + 1] == ' ')) {
                    colon = i;
                    break;
                }
                if (content[i] == '#' && i > 0 && content[i - 1] == ' ') break;
            }
        }
        if (colon == std::string_view::npos) {
            // A value alone: an item's, or a line within an ignored value.
            if (!stack_.empty() && stack_.back().item && stack_.back().column < column &&
                stack_.back().open && stack_.back().place != Place::Ignored) {
                // The item's value stands right after its dash, as in "- [0, 125, 3, 0, 4096]".
                // Marking the item closed makes a key or an item below it an error.
                Entry& item = stack_.back();
                item.open = false;
                return value(item.place, content, column);
            }
            if (!popTo(column, false)) return false;
            // Continued lines of a value that is not read are the only ones allowed to have no
            // key.
            if (top() == Place::Ignored) return passOver(content);
            return fail(column + 1, "expected a key (\"name: value\") here");
        }
        const std::string_view key = trimmed(content.substr(0, colon));
        const std::string_view rest = trimmed(content.substr(colon + 1));
        // The parent is known only after the entries this key has left are gone.
        if (!popTo(column, false)) return false;
        const Place parent = top();
        // Below an ignored entry neither check applies, as its structure is of no interest.
        if (parent != Place::Ignored) {
            if (!stack_.empty() && !stack_.back().open) {
                return fail(column + 1, "a key where a value was given");
            }
            if (!isMapping(parent)) return fail(column + 1, "a key where the format has none");
        }
        const Place place = keyIn(parent, key);
        // The recording needs the device before its first event, so reaching `events:` adds it
        // with what node and evdev have given up to here.
        if (place == Place::Events && !deviceAdded_) addDevice();
        const bool hasValue = !isBlank(rest);
        // Pushed before the value is read, because value() takes the key's column from the top
        // entry for one of its messages.
        stack_.push_back({column, false, place, !hasValue});
        if (!hasValue) return true;
        if (place == Place::Ignored) return passOver(rest);
        // The key is a view into the line; key_ keeps its own text for value().
        if (place == Place::CodesOfType || place == Place::AbsinfoOfCode) key_ = key;
        // Counted from 0, for a value one space after the colon: in "version: 2" the colon is at
        // 7, the value at 9, and the message says column 10.
        return value(place, rest, column + colon + 2);
    }

    // An unread value; a flow collection it opens and leaves open is passed
    // over to its end (a bracket within a plain scalar opens none).
    bool passOver(std::string_view text) {
        const bool flow = !text.empty() && (text.front() == '[' || text.front() == '{');
        // "[1, 2]" closes on its own line and gives 0, while "[1," gives 1 and makes readContent()
        // pass over the following lines. The maximum keeps surplus closing brackets from leaving a
        // negative depth.
        unreadFlowDepth_ = flow ? std::max(0, flowDepthChange(text)) : 0;
        // Remembered for the message when the text ends before the collection does.
        unreadFlowLine_ = line_;
        return true;
    }

    // Leaves the entries a line at `column` is not within: for a key, those
    // at its column or deeper; for an item, those deeper and the items at
    // its column (a sequence may stand at its key's column).
    bool popTo(std::size_t column, bool item) {
        while (!stack_.empty()) {
            const Entry& e = stack_.back();
            // With `events:` and an earlier dash both at column 2, a new dash at 2 pops the old
            // item and keeps the key, while a new key at 2 pops both. Deeper entries go in either
            // case.
            if (e.column > column || (e.column == column && (!item || e.item))) {
                if (!pop()) return false;
                continue;
            }
            break;
        }
        return true;
    }

    bool pop() {
        // A copy, as pop_back() destroys the entry whose place is still needed.
        const Entry e = stack_.back();
        stack_.pop_back();
        if (e.place == Place::Device) {
            // A device without an `events:` key is added here, once its description is complete.
            if (!deviceAdded_) addDevice();
            inDevice_ = false;
        }
        // The only way popping fails: the version's entry is left without value() having set
        // version_.
        if (e.place == Place::Version && !version_) return fail(1, "expected \"version: 1\"");
        return true;
    }

    void startDevice() {
        // Starts from an empty description, so that nothing of the device before carries over.
        device_ = evdev::Device{};
        deviceAdded_ = false;
        inDevice_ = true;
        // Counted for the comparison with ndevices, whatever kind of device it turns out to be.
        ++devices_;
        if (devicesLine_ == 0) devicesLine_ = line_;
    }
    void addDevice() {
        if (!inDevice_) return;
        // event() passes this number on with each event, so it must be that of the device being
        // read.
        deviceNumber_ = recording_.addDevice(device_);
        deviceAdded_ = true;
    }

    // Reads the text of a key or an item according to its place. `column` counts from 0, and the
    // messages add 1.
    bool value(Place place, std::string_view text, std::size_t column) {
        const auto wrong = [&](const std::string& what) { return fail(column + 1, what); };
        switch (place) {
            case Place::Ignored:
                return true;
            case Place::Version: {
                const auto v = readInteger(text);
                if (!v) return wrong("expected the version, a whole number");
                if (*v != 1) {
                    return wrong("version " + std::to_string(*v) +
                                 ": only version 1 of libinput's recordings is read");
                }
                // Set only once the number is known to be 1, so version_ having a value means that
                // the version was accepted.
                version_ = *v;
                return true;
            }
            case Place::NDevices: {
                const auto v = readInteger(text);
                if (!v || *v < 0) return wrong("expected ndevices, a whole number");
                ndevices_ = *v;
                return true;
            }
            case Place::Node:
            case Place::Name: {
                auto scalar = readScalar(text);
                if (!scalar) return wrong("expected a string on one line");
                (place == Place::Node ? device_.node : device_.name) = std::move(*scalar);
                return true;
            }
            case Place::CodesOfType:
            case Place::AbsinfoOfCode: {
                const std::string_view key = stackKey();
                std::int64_t number = 0;
                const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
                // Refuses a negative number too, so codes() and absinfo() need only test the upper
                // bound. The message points at the key, which is the top entry.
                if (ec != std::errc{} || end != key.data() + key.size() || number < 0) {
                    return fail(stack_.back().column + 1, "expected a number as the key");
                }
                if (!readIntegers(text, numbers_)) return wrong("expected a list of whole numbers");
                if (place == Place::CodesOfType) return codes(number, column);
                return absinfo(number, column);
            }
            case Place::Properties:
                if (!readIntegers(text, numbers_)) return wrong("expected a list of whole numbers");
                for (const std::int64_t p : numbers_) {
                    // Tested before set(), which throws for a position outside the bitset.
                    if (p < 0 || p > evdev::propMax)
                        return wrong("no such property: " + std::to_string(p));
                    device_.properties.set(static_cast<std::size_t>(p));
                }
                return true;
            case Place::FrameEvent:
                return event(text, column);
            // Places that hold only keys or items, such as `devices` or `codes`, end up here when
            // something stands on their own line.
            default:
                return wrong("expected no value here, only what is indented below");
        }
    }

    std::string_view stackKey() const { return key_; }

    bool codes(std::int64_t type, std::size_t column) {
        if (type > evdev::evMax)
            return fail(column + 1, "no such event type: " + std::to_string(type));
        // The type counts as reported even if its list is empty. For "3: [0, 1, 24]" this sets
        // type 3, and the loop sets the axes 0, 1 and 24; for types other than keys and axes the
        // codes are checked and not kept.
        device_.types.set(static_cast<std::size_t>(type));
        for (const std::int64_t code : numbers_) {
            if (code < 0 || code > evdev::keyMax) {
                return fail(column + 1, "no such event code: " + std::to_string(code));
            }
            if (type == evdev::evKey) device_.keys.set(static_cast<std::size_t>(code));
            if (type == evdev::evAbs) {
                if (code > evdev::absMax) {
                    return fail(column + 1, "no such axis: " + std::to_string(code));
                }
                device_.axes.set(static_cast<std::size_t>(code));
            }
        }
        return true;
    }

    bool absinfo(std::int64_t code, std::size_t column) {
        if (code > evdev::absMax) return fail(column + 1, "no such axis: " + std::to_string(code));
        // The resolution is required here. "0: [0, 21600, 4, 0, 100]" gives axis 0 a range of 0 to
        // 21600, fuzz 4, flat 0 and resolution 100.
        if (numbers_.size() != 5) {
            return fail(column + 1, "expected [minimum, maximum, fuzz, flat, resolution]");
        }
        // The numbers were read with 64 bits; checking them first means that the casts below lose
        // nothing.
        for (const std::int64_t n : numbers_) {
            if (n < std::numeric_limits<std::int32_t>::min() ||
                n > std::numeric_limits<std::int32_t>::max()) {
                return fail(column + 1, "expected numbers of 32 bits");
            }
        }
        evdev::AbsInfo& a = device_.absinfo[static_cast<std::size_t>(code)];
        a.minimum = static_cast<std::int32_t>(numbers_[0]);
        a.maximum = static_cast<std::int32_t>(numbers_[1]);
        a.fuzz = static_cast<std::int32_t>(numbers_[2]);
        a.flat = static_cast<std::int32_t>(numbers_[3]);
        a.resolution = static_cast<std::int32_t>(numbers_[4]);
        // Equal limits are accepted; only a reversed range is refused.
        if (a.maximum < a.minimum)
            return fail(column + 1, "expected a maximum not below the minimum");
        return true;
    }

    bool event(std::string_view text, std::size_t column) {
        if (!readIntegers(text, numbers_) || numbers_.size() != 5) {
            return fail(column + 1,
                        "expected an event: [seconds, microseconds, type, code, value]");
        }
        const auto t = evdev::nanoseconds(numbers_[0], numbers_[1]);
        if (!t) return fail(column + 1, "expected seconds and microseconds (0 to 999999)");
        // Negative types and codes must be refused before the casts, which would turn them into
        // large unsigned numbers. "[0, 125, 3, 0, 4096]" passes as type 3, code 0, value 4096, at
        // 125 microseconds.
        if (numbers_[2] < 0 || numbers_[2] > evdev::evMax || numbers_[3] < 0 ||
            numbers_[3] > evdev::keyMax || numbers_[4] < std::numeric_limits<std::int32_t>::min() ||
            numbers_[4] > std::numeric_limits<std::int32_t>::max()) {
            return fail(column + 1, "expected an event's type, code and value");
        }
        if (!deviceAdded_) return fail(column + 1, "an event outside a device's events");
        const evdev::Event e{*t, static_cast<std::uint32_t>(numbers_[2]),
                             static_cast<std::uint32_t>(numbers_[3]),
                             static_cast<std::int32_t>(numbers_[4])};
        // An axis has a lower limit than the general one for codes tested above.
        if (e.type == evdev::evAbs && e.code > evdev::absMax) {
            return fail(column + 1, "no such axis: " + std::to_string(e.code));
        }
        // The recording can still refuse a well-formed event; its message is then placed at this
        // value.
        if (auto message = recording_.add(deviceNumber_, e)) return fail(column + 1, *message);
        return true;
    }

    // Not a copy: the name, like the options given to recording_, must outlive the reader.
    const std::string& name_;
    evdev::Recording recording_;
    ReadResult result_;
    std::vector<Entry> stack_;
    std::size_t line_ = 0;
    std::optional<std::int64_t> version_, ndevices_;
    std::int64_t devices_ = 0;
    // The line of the first device, or 0 while there is none.
    std::size_t devicesLine_ = 0;
    evdev::Device device_;
    // inDevice_ lasts from an item's dash until it is popped; deviceAdded_ prevents a second
    // addDevice() for the same device, once at `events:` and again at its end.
    bool inDevice_ = false, deviceAdded_ = false;
    std::size_t deviceNumber_ = 0;
    // Filled by readIntegers() and used at once; the next list overwrites it.
    std::vector<std::int64_t> numbers_;
    std::string key_;          // the key of the value read, where it is a number
    int unreadFlowDepth_ = 0;  // of an unread value's flow collection, left open
    std::size_t unreadFlowLine_ = 0;
};

}  // namespace

ReadResult readLibinputRecording(std::istream& input, const std::string& name,
                                 const ReadOptions& options) {
    std::streambuf* bytes = input.rdbuf();
    // A stream without a buffer gives a default result, with nothing read.
    if (bytes == nullptr) return {};
    DecodedText text(*bytes);
    LineReader lines(text);
    Reader reader(name, options);
    return reader.read(lines);
}

bool looksLikeLibinputRecording(std::string_view start) {
    bool version = false;
    while (!start.empty()) {
        const std::size_t end = start.find('\n');
        std::string_view line = start.substr(0, end);
        // The sample is the file's raw start, so the carriage return of a Windows line end is
        // still there and would make "---" differ.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() != '#' && line != "---") {
            if (!version) {
                if (!line.starts_with("version:")) return false;
                version = true;
            } else {
                // Asks for `version:` and then `ndevices:` as the first two lines of content,
                // since "version:" alone begins many YAML files. This is stricter than the reader,
                // which does without ndevices.
                return line.starts_with("ndevices:");
            }
        }
        if (end == std::string_view::npos) break;
        start.remove_prefix(end + 1);
    }
    // The text ended before a second line of content, so there is too little to tell.
    return false;
}

}  // namespace quillo::pen
