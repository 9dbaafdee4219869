// The text of a recording as the readers take it: UTF-8 whatever the file
// holds (UTF-8 with or without a byte-order mark, or UTF-16 with its mark,
// as Windows PowerShell 5 writes redirected output, or without it), read in
// chunks so that no input is ever held whole.
#pragma once

#include <array>
#include <cstddef>
#include <streambuf>
#include <string>

namespace quillo::pen {

// UTF-8 decoded from `bytes` on the fly.
class DecodedText : public std::streambuf {
public:
    explicit DecodedText(std::streambuf& bytes) : bytes_(bytes) {}

    // Once text has been asked for: why the bytes are not read as text
    // ("UTF-32 (little-endian)" gives none), or empty.
    const std::string& unreadEncoding() const { return unreadEncoding_; }
    // Once the text has ended: what UTF-16 text ended in the middle of a
    // character with ("an odd byte", "a lone surrogate"), shown as U+FFFD at
    // its end; or empty.
    const std::string& brokenEnd() const { return brokenEnd_; }

    // The line and column, from 1, of the text's byte at `offset`, where it
    // lies in the chunk in hand or on the line that chunk begins with (a
    // token that began in the chunk before).
    struct Place {
        std::size_t line = 0, column = 0;
    };
    Place placeOf(std::size_t offset) const;

protected:
    int_type underflow() override;

private:
    enum class Encoding { Unknown, Utf8, Utf16LE, Utf16BE, Utf32 };
    void detectEncoding();
    std::size_t decodeUtf16();

    std::streambuf& bytes_;
    Encoding encoding_ = Encoding::Unknown;
    std::array<char, 1 << 16> raw_{};
    std::size_t rawHeld_ = 0;  // undecoded bytes at the start of raw_
    std::u16string units_;
    std::string text_;
    std::string unreadEncoding_, brokenEnd_;
    // Where the chunk in hand starts in the text: its offset, the lines
    // before it and the offset the last of them ended at.
    std::size_t chunkStart_ = 0, linesBefore_ = 0, lineStart_ = 0;
    void passChunk();
};

// Lines of a text, each at most `maxLineBytes` long, read through one
// buffer of its own.
class LineReader {
public:
    static constexpr std::size_t maxLineBytes = 1 << 20;

    explicit LineReader(std::streambuf& text) : text_(text) {}

    enum class Status { Line, End, TooLong };
    // The next line without its end ("\n" or "\r\n").
    Status next(std::string& line);
    // Lines returned so far (1 after the first line).
    std::size_t lineNumber() const { return lineNumber_; }

private:
    bool fill();

    std::streambuf& text_;
    std::array<char, 1 << 16> buffer_{};
    std::size_t begin_ = 0, end_ = 0;
    bool ended_ = false;
    std::size_t lineNumber_ = 0;
};

}  // namespace quillo::pen
