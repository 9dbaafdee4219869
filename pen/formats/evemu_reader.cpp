// An evemu file read line by line: `# EVEMU 1.x` (older files have no such
// line), the device's name (N:), its identity (I:), its properties (P:) and
// event bits (B:, eight bytes of a type's bit mask a line), its axes (A:
// code, minimum, maximum, fuzz, flat and, from version 1.1, resolution),
// then one event a line: `E: seconds.microseconds type code value`, type and
// code in hexadecimal. Comments start with #; the LED and switch states (L:,
// S:) are passed over.
#include "formats/evemu_reader.h"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "formats/evdev_recording.h"
#include "formats/text_input.h"

namespace quillo::pen {
namespace {

// Words of a line after its tag, up to a comment.
std::vector<std::string_view>& wordsOf(std::string_view text,
                                       std::vector<std::string_view>& words) {
    // The words are views into `text`, so they last as long as the line they were cut from. The
    // caller's vector is cleared and refilled, which lets one vector serve line after line.
    words.clear();
    const std::size_t comment = text.find('#');
    // A # ends the words even in the middle of one: " 03 00#5" gives "03" and "00".
    if (comment != std::string_view::npos) text = text.substr(0, comment);
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > begin) words.push_back(text.substr(begin, i - begin));
    }
    return words;
}

// Parses the whole word or nothing. from_chars skips no spaces and takes neither a "+" nor a "0x"
// prefix, and the check on `end` refuses what is left over: "12a" in base 10 stops at the "a" and
// gives nothing, as does an empty word.
template <typename Number>
std::optional<Number> number(std::string_view word, int base) {
    Number value{};
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Gathers the description lines into device_ until the first E: line, or the end of the text,
// hands the device to recording_; from then on only events are taken. The flags named_ and added_
// hold that order, and line_, which readEachLine updates before each line, is where fail() places
// a message.
class Reader {
public:
    Reader(const std::string& name, const ReadOptions& options)
        : name_(name), recording_(options) {}

    ReadResult read(LineReader& lines) {
        if (!evdev::readEachLine(
                lines, line_, [this](std::string_view line) { return readLine(line); },
                [this](std::size_t column, const std::string& m) { return fail(column, m); })) {
            // fail() has already put the refusal into result_.
            return std::move(result_);
        }
        if (!named_) {
            fail(1, "not an evemu file: expected the device's name (an N: line)");
            return std::move(result_);
        }
        // A file without events never reached event(), which otherwise adds the device; it must be
        // added before hasInput() can judge it.
        if (!added_) addDevice();
        if (!recording_.hasInput()) {
            // Moves the message from the last line back to the N: line, the one that says which
            // device this is.
            line_ = nameLine_;
            fail(1, "the device recorded is " + recording_.devicesSeen() +
                        ", not a pen tablet or touchscreen");
            return std::move(result_);
        }
        recording_.finish(result_);
        return std::move(result_);
    }

private:
    // Discards whatever result there was and leaves only the error. It returns false, so that a
    // handler can refuse its line with `return fail(...)`; columns count from 1, and 3 is the
    // first character after a tag such as "E:".
    bool fail(std::size_t column, const std::string& message) {
        result_ = ReadResult{};
        result_.error = evdev::refusalAt(name_, line_, column, message);
        return false;
    }

    void addDevice() {
        recording_.addDevice(device_);
        added_ = true;
    }

    bool readLine(std::string_view line) {
        if (line.empty()) return true;
        if (line.front() == '#') {
            // Only the first line can state the version; the same words further down are an
            // ordinary comment. The 8 characters of "# EVEMU " are cut off, which is why version()
            // reports column 9.
            if (line_ == 1 && line.starts_with("# EVEMU ")) return version(line.substr(8));
            return true;
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
        // The length is tested first, since a line of one character has no line[1].
        if (line.size() < 2 || line[1] != ':') {
            return fail(1, "expected an evemu line (N:, I:, P:, B:, A:, E: or a # comment)");
        }
        const char tag = line.front();
        const std::string_view rest = line.substr(2);
        // Events leave before the order checks below, so event() has to test named_ for itself.
        if (tag == 'E') return event(rest);
        // This holds for every other tag, even those whose content is not read.
        if (added_) return fail(1, "expected only events (E: lines) after the first event");
        if (tag != 'N' && !named_) {
            return fail(1, "not an evemu file: expected the device's name (an N: line) first");
        }
        switch (tag) {
            case 'N': {
                if (named_) return fail(1, "expected one device, named once");
                // The name is not split by wordsOf(), so a # or inner spaces stay part of it: "N:
                // Pen #2" names the device "Pen #2".
                std::string_view name = rest;
                while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
                device_.name = std::string(name);
                named_ = true;
                nameLine_ = line_;
                return true;
            }
            case 'I':
                // The identity is checked for its form and not kept.
                if (wordsOf(rest, words_).size() != 4)
                    return fail(3, "expected bus, vendor, product and version");
                for (const std::string_view w : words_) {
                    if (!number<std::uint32_t>(w, 16))
                        return fail(3, "expected hexadecimal numbers");
                }
                return true;
            case 'P':
                return bits(rest, nullptr);
            case 'B':
                // bits() tests this pointer only for null, to learn that the line begins with an
                // event type; the number behind it is not read.
                return bits(rest, &bitType_);
            case 'A':
                return axis(rest);
            case 'L':
            case 'S':
                return true;
            default:
                return fail(1, "expected an evemu line (N:, I:, P:, B:, A:, E: or a # comment)");
        }
    }

    bool version(std::string_view text) {
        const std::size_t dot = text.find('.');
        const auto major = number<int>(text.substr(0, dot), 10);
        // The test for a missing dot must come before the minor version is cut out: npos + 1 wraps
        // to 0, and the major number would be read a second time as the minor one.
        if (!major || dot == std::string_view::npos || !number<int>(text.substr(dot + 1), 10)) {
            return fail(9, "expected the version of the file, \"# EVEMU 1.3\"");
        }
        if (*major != 1) {
            return fail(
                9, "version " + std::string(text) + ": only version 1 of evemu's files is read");
        }
        return true;
    }

    // P: eight bytes of properties; B: a type, then eight bytes of its mask.
    // Each line goes on where the one before of the same mask ended.
    bool bits(std::string_view text, const int* typed) {
        // The running offset makes a code out of a bit's position. With eight bytes a line, the
        // sixth `B: 01` line starts at byte 40, so a first byte of 01 there sets bit 0 of byte 40:
        // code 40 * 8 + 0 = 320 = 0x140, btnToolPen.
        wordsOf(text, words_);
        std::size_t first = 0;
        std::size_t* offset = &propertyBytes_;
        unsigned type = 0;
        if (typed != nullptr) {
            if (words_.empty()) return fail(3, "expected an event type and its bits");
            const auto t = number<unsigned>(words_[0], 16);
            // The bound also keeps `type` a valid index into typeBytes_.
            if (!t || *t > evdev::evMax) return fail(3, "expected an event type");
            type = *t;
            first = 1;
            offset = &typeBytes_[type];
        }
        for (std::size_t i = first; i < words_.size(); ++i) {
            const auto byte = number<unsigned>(words_[i], 16);
            if (!byte || *byte > 0xff) return fail(3, "expected bytes in hexadecimal");
            for (unsigned bit = 0; bit < 8; ++bit) {
                if ((*byte & (1U << bit)) == 0) continue;
                const std::size_t code = *offset * 8 + bit;
                if (typed == nullptr) {
                    // Here and below, bits past the highest code are dropped without an error,
                    // because lines of eight bytes can run past the end of a mask: the property
                    // mask has 32 codes, while one line covers 64.
                    if (code <= evdev::propMax) device_.properties.set(code);
                } else if (type == 0) {
                    // The mask of type 0 lists the event types themselves, so each bit set is a
                    // type the device reports.
                    if (code <= evdev::evMax) device_.types.set(code);
                } else {
                    // A type with at least one code counts as reported, whether or not the mask of
                    // type 0 had it.
                    device_.types.set(type);
                }
                if (type == evdev::evKey) {
                    if (code <= evdev::keyMax) device_.keys.set(code);
                } else if (type == evdev::evAbs) {
                    if (code <= evdev::absMax) device_.axes.set(code);
                }
            }
            ++*offset;
            // The count runs on over all lines of the same mask, so splitting a mask over many
            // lines does not get round the limit.
            if (*offset > 1024) return fail(3, "expected a mask of at most 1024 bytes");
        }
        return true;
    }

    bool axis(std::string_view text) {
        wordsOf(text, words_);
        // Five words are an axis without a resolution, which then stays 0. The limit of six also
        // keeps `i - 1` within the five values.
        if (words_.size() != 5 && words_.size() != 6) {
            return fail(3, "expected an axis: code, minimum, maximum, fuzz, flat and resolution");
        }
        const auto code = number<unsigned>(words_[0], 16);
        if (!code || *code > evdev::absMax) return fail(3, "expected an axis's code");
        std::int32_t values[5] = {};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            const auto v = number<std::int32_t>(words_[i], 10);
            if (!v) return fail(3, "expected whole numbers of 32 bits");
            values[i - 1] = *v;
        }
        if (values[1] < values[0]) return fail(3, "expected a maximum not below the minimum");
        // Keeps the ranges only; whether the device has the axis comes from the `B: 03` lines. A
        // second line for the same code replaces the first.
        device_.absinfo[*code] = {values[0], values[1], values[2], values[3], values[4]};
        return true;
    }

    bool event(std::string_view text) {
        if (!named_)
            return fail(1, "not an evemu file: expected the device's name (an N: line) first");
        // The first event closes the description, as the recording must know a device before its
        // events.
        if (!added_) addDevice();
        wordsOf(text, words_);
        const auto bad = [this] {
            return fail(3, "expected an event: seconds.microseconds, type, code and value");
        };
        if (words_.size() != 4) return bad();
        const std::string_view time = words_[0];
        const std::size_t dot = time.find('.');
        // Exactly six digits are required because the fraction is read as a whole number of
        // microseconds: "12.000345" gives 345, while a shortened "12.5" would give 5 instead of
        // 500000.
        if (dot == std::string_view::npos || time.size() - dot - 1 != 6) return bad();
        const auto seconds = number<std::int64_t>(time.substr(0, dot), 10);
        const auto micro = number<std::int64_t>(time.substr(dot + 1), 10);
        const auto type = number<std::uint32_t>(words_[1], 16);
        const auto code = number<std::uint32_t>(words_[2], 16);
        const auto value = number<std::int32_t>(words_[3], 10);
        if (!seconds || !micro || !type || !code || !value) return bad();
        const auto t = evdev::nanoseconds(*seconds, *micro);
        if (!t) return bad();
        // Codes are bounded by the largest key code, and those of an axis more tightly, by absMax.
        if (*type > evdev::evMax || *code > evdev::keyMax ||
            (*type == evdev::evAbs && *code > evdev::absMax)) {
            return fail(3, "expected an event's type and code");
        }
        // The file holds one device, and numbers are given from 0. A refusal by the recording is
        // placed on this event's line.
        if (auto message = recording_.add(0, {*t, *type, *code, *value})) return fail(3, *message);
        return true;
    }

    // A reference, like the options that recording_ keeps: both must outlive the reader, as the
    // arguments of readEvemu() do.
    const std::string& name_;
    evdev::Recording recording_;
    ReadResult result_;
    evdev::Device device_;
    std::size_t line_ = 0, nameLine_ = 0;
    bool named_ = false, added_ = false;
    // Views into the current line; they must not be used once the next line is read.
    std::vector<std::string_view> words_;
    std::size_t propertyBytes_ = 0;
    // How many bytes of each type's mask have been read, kept by type so that lines of different
    // types may alternate.
    std::array<std::size_t, evdev::evMax + 1> typeBytes_{};
    const int bitType_ = 0;
};

}  // namespace

// The decoder reads from the stream's buffer and the line reader from the decoder, so both live
// here for as long as the reader runs. A stream without a buffer gives a default result.
ReadResult readEvemu(std::istream& input, const std::string& name, const ReadOptions& options) {
    std::streambuf* bytes = input.rdbuf();
    if (bytes == nullptr) return {};
    DecodedText text(*bytes);
    LineReader lines(text);
    Reader reader(name, options);
    return reader.read(lines);
}

bool looksLikeEvemu(std::string_view start) {
    if (start.starts_with("# EVEMU")) return true;
    while (!start.empty()) {
        const std::size_t end = start.find('\n');
        const std::string_view line = start.substr(0, end);
        // The first line that is neither empty nor a comment decides, whatever follows it.
        if (!line.empty() && line.front() != '#') return line.starts_with("N: ");
        if (end == std::string_view::npos) break;
        start.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace quillo::pen
