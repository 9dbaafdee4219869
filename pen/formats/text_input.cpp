// Byte-order marks, UTF-16 to UTF-8, and lines from a stream.
#include "formats/text_input.h"

#include <algorithm>
#include <cstring>

#include "cmdline/utf16.h"

namespace quillo::pen {

// Leaves encoding_ set to something other than Unknown, so underflow() calls this once. The bytes
// read to decide stay in raw_, less any mark, and are decoded as the start of the text.
void DecodedText::detectEncoding() {
    // sgetn() may hand over fewer bytes than asked, so it is repeated until four are held or the
    // input ends. Shorter inputs are valid, hence the rawHeld_ checks below.
    while (rawHeld_ < 4) {
        const std::streamsize got =
            bytes_.sgetn(raw_.data() + rawHeld_, static_cast<std::streamsize>(4 - rawHeld_));
        if (got <= 0) break;
        rawHeld_ += static_cast<std::size_t>(got);
    }
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(raw_[i]); };
    std::size_t mark = 0;
    encoding_ = Encoding::Utf8;
    // UTF-32, with its mark or without (three NUL bytes beside the first
    // ASCII character; JSON holds no NUL of its own), is told apart to be
    // refused by name.
    const bool four = rawHeld_ >= 4;
    // Must be tested before the UTF-16 marks: FF FE 00 00 also begins with FF FE.
    if (four && ((byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) ||
                 (byte(0) != 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0))) {
        encoding_ = Encoding::Utf32;
        unreadEncoding_ = "UTF-32 (little-endian)";
    } else if (four && byte(0) == 0 && byte(1) == 0 &&
               ((byte(2) == 0xFE && byte(3) == 0xFF) || (byte(2) == 0 && byte(3) != 0))) {
        encoding_ = Encoding::Utf32;
        unreadEncoding_ = "UTF-32 (big-endian)";
    } else if (rawHeld_ >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        mark = 3;
    } else if (rawHeld_ >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        encoding_ = Encoding::Utf16LE;
        mark = 2;
    } else if (rawHeld_ >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        encoding_ = Encoding::Utf16BE;
        mark = 2;
    } else if (rawHeld_ >= 2 && (byte(0) == 0) != (byte(1) == 0)) {
        // No mark, but a NUL byte beside the first character: JSON text
        // begins with an ASCII character and holds no NUL of its own, so it
        // is UTF-16 (the way RFC 4627 tells the encodings apart).
        encoding_ = byte(1) == 0 ? Encoding::Utf16LE : Encoding::Utf16BE;
    }
    std::memmove(raw_.data(), raw_.data() + mark, rawHeld_ - mark);
    rawHeld_ -= mark;
}

// Decodes the whole units held, keeping an odd byte and a high surrogate
// that ends the chunk for the next one; returns the bytes of text made.
std::size_t DecodedText::decodeUtf16() {
    const bool little = encoding_ == Encoding::Utf16LE;
    const std::size_t whole = rawHeld_ / 2 * 2;
    for (std::size_t i = 0; i < whole; i += 2) {
        const auto a = static_cast<unsigned char>(raw_[i]);
        const auto b = static_cast<unsigned char>(raw_[i + 1]);
        // Little-endian bytes 3D D8 give 0xD83D.
        units_.push_back(static_cast<char16_t>(little ? a | b << 8 : b | a << 8));
    }
    std::memmove(raw_.data(), raw_.data() + whole, rawHeld_ - whole);
    rawHeld_ -= whole;
    char16_t carried = 0;
    // sgetc() peeks without consuming. Only at the true end is a trailing high surrogate let
    // through to the conversion; otherwise its low half may still come.
    const bool atEnd = rawHeld_ == 0 && bytes_.sgetc() == traits_type::eof();
    if (!units_.empty() && units_.back() >= 0xD800 && units_.back() < 0xDC00) {
        if (atEnd) {
            brokenEnd_ = "a lone surrogate";  // made U+FFFD below
        } else {
            carried = units_.back();
            units_.pop_back();
        }
    }
    text_ = cmdline::utf16ToUtf8(units_);
    units_.clear();
    // Put back first in line, so the next chunk's units follow it: D83D kept here and DE00 read
    // next convert together as one character.
    if (carried != 0) units_.push_back(carried);
    return text_.size();
}

DecodedText::int_type DecodedText::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (encoding_ == Encoding::Unknown) detectEncoding();
    if (encoding_ == Encoding::Utf32) return traits_type::eof();
    for (;;) {
        // Has to run before text_ is refilled, since it counts the lines of the text just
        // consumed. After a continue text_ is empty and nothing is counted twice.
        passChunk();
        const std::streamsize got = bytes_.sgetn(
            raw_.data() + rawHeld_, static_cast<std::streamsize>(raw_.size() - rawHeld_));
        if (got > 0) rawHeld_ += static_cast<std::size_t>(got);
        if (encoding_ == Encoding::Utf8) {
            // Tests the bytes held, not got: a three-byte input is wholly taken by
            // detectEncoding(), so this read gets nothing and the text must still be delivered.
            if (rawHeld_ == 0) return traits_type::eof();
            text_.assign(raw_.data(), rawHeld_);
            rawHeld_ = 0;
        } else {
            const bool ended = got <= 0;
            if (decodeUtf16() == 0) {
                // A single byte or a lone high surrogate makes no text yet, and underflow() may
                // only return with a character available, so read on.
                if (!ended) continue;
                if (rawHeld_ == 0 && units_.empty()) return traits_type::eof();
                // An odd byte or a lone surrogate at the very end.
                brokenEnd_ = rawHeld_ != 0 ? "an odd byte" : "a lone surrogate";
                rawHeld_ = 0;
                units_.clear();
                text_ = "\xEF\xBF\xBD";
            }
        }
        // The get area points into text_, which must stay unchanged until it has been read
        // through.
        setg(text_.data(), text_.data(), text_.data() + text_.size());
        return traits_type::to_int_type(*gptr());
    }
}

void DecodedText::passChunk() {
    linesBefore_ += static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n'));
    const auto lastEnd = std::find(text_.rbegin(), text_.rend(), '\n');
    if (lastEnd != text_.rend()) {
        // base() is the position just after the last newline. With chunkStart_ 100 and text
        // "ab\ncd" the line starts at 103. chunkStart_ may only advance after this.
        lineStart_ = chunkStart_ + static_cast<std::size_t>(lastEnd.base() - text_.begin());
    }
    chunkStart_ += text_.size();
    text_.clear();
}

DecodedText::Place DecodedText::placeOf(std::size_t offset) const {
    std::size_t lines = linesBefore_, lineStart = lineStart_;
    if (offset > chunkStart_) {
        const std::size_t within = std::min(offset - chunkStart_, text_.size());
        for (std::size_t i = 0; i < within; ++i) {
            if (text_[i] == '\n') {
                ++lines;
                lineStart = chunkStart_ + i + 1;
            }
        }
    }
    return {lines + 1, offset >= lineStart ? offset - lineStart + 1 : 1};
}

bool LineReader::fill() {
    if (ended_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::streamsize got =
        text_.sgetn(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

LineReader::Status LineReader::next(std::string& line) {
    line.clear();
    for (;;) {
        if (begin_ == end_ && !fill()) {
            // A last line without a newline is still returned, while a newline at the very end
            // adds no empty line.
            if (line.empty()) return Status::End;
            break;
        }
        const char* start = buffer_.data() + begin_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t length =
            newline != nullptr ? static_cast<std::size_t>(newline - start) : end_ - begin_;
        // Checked before appending, so line never outgrows maxLineBytes, even in input without
        // newlines. A '\r' counts towards the limit.
        if (line.size() + length > maxLineBytes) {
            ++lineNumber_;
            return Status::TooLong;
        }
        line.append(start, length);
        begin_ += length;
        if (newline != nullptr) {
            ++begin_;
            break;
        }
    }
    // Done on the assembled line because "\r\n" can be split between two fills.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lineNumber_;
    return Status::Line;
}

}  // namespace quillo::pen
