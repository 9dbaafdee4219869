// play: a recording read whole and checked, then played.
#include <filesystem>
#include <fstream>
#include <istream>
#include <new>
#include <string>

#include "cmdline/quote.h"
#include "commands/command_table.h"
#include "formats/formats.h"
#include "system/system.h"

namespace quillo::pen {
namespace {

// The format named by --format, or by the file's extension, or by what the
// file starts with (read from `input`, which is then rewound).
std::optional<Refusal> chooseFormat(const CommandLine& line, const FormatEntry*& format,
                                    std::istream* input = nullptr) {
    if (!line.format.empty()) {
        format = formatNamed(line.format);
    } else if (line.file != "-") {
        const std::filesystem::path path(std::u8string(line.file.begin(), line.file.end()));
        format = formatOfExtension(path.extension().string());
        if (format == nullptr && input != nullptr) {
            std::string start(formatSniffBytes, '\0');
            input->read(start.data(), static_cast<std::streamsize>(start.size()));
            start.resize(static_cast<std::size_t>(input->gcount()));
            input->clear();
            input->seekg(0);
            format = formatOfContent(start);
        }
    }
    if (format != nullptr) return std::nullopt;
    return Refusal{statusBadInput, "cannot tell the format of " +
                                       (line.file == "-" ? std::string("standard input")
                                                         : cmdline::quote(line.file)) +
                                       ": give --format " + formatChoices()};
}

}  // namespace

int runPlay(CommandLine& line) {
    // Standard input is not read before its format is known.
    const FormatEntry* format = nullptr;
    if (line.file == "-") {
        if (auto refusal = chooseFormat(line, format)) return refuse(*refusal);
    }
    std::ifstream opened;
    std::istream* input = nullptr;
    if (auto refusal = openInput(line.file, opened, input)) return refuse(*refusal);
    if (auto refusal = chooseFormat(line, format, input)) return refuse(*refusal);
    const std::string name = line.file == "-" ? "stdin" : line.file;
    ReadOptions options;
    options.rateHz = inputRateHz(line.common);
    options.area = areaOf({line.common.desktop, line.common.screen});
    if (memoryIsLimited()) options.parseThreads = 1;
    ReadResult read;
    try {
        read = format->read(*input, name, options);
    } catch (const std::bad_alloc&) {
        return refuse({statusBadInput, name + ": not enough memory for its samples (up to " +
                                           std::to_string(maxSamples) + " are taken)"});
    } catch (const std::ios_base::failure& e) {
        const bool systemError = e.code().category() != std::iostream_category();
        return refuse(
            {statusBadInput, "cannot read " + cmdline::quote(line.file) + ": " +
                                 (systemError ? openFailure(e.code().value()) : "a read failed")});
    }
    if (read.error) return refuse({statusBadInput, read.error.Text()});
    try {
        return perform(std::move(read.samples), std::move(read.touch), line.common, name,
                       read.skipped, read.sources);
    } catch (const std::bad_alloc&) {
        return refuse({statusBadInput, name + ": not enough memory to play it"});
    }
}

}  // namespace quillo::pen
