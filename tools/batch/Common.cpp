#include "tools/batch/Common.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "files/Cleanup.h"
#include "testcase/Load.h"

namespace batch {

static_assert(ExitMemory == ExitOutOfMemory);

namespace {
void PrintError(const std::string& message) {
    std::fprintf(stderr, "tavrel-batch: %s\n", message.c_str());
}
}  // namespace

bool ParseArguments(const std::vector<std::string>& args,
                    std::initializer_list<std::string_view> known, Arguments& out,
                    std::string& error) {
    out = Arguments();
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (optionsEnded || word.size() < 2 || word.compare(0, 1, "-") != 0) {
            out.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (out.options.count(name) != 0) {
            error = "option " + name + " given twice";
            return false;
        }
        if (eq != std::string::npos) {
            out.options[name] = word.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            out.options[name] = args[++i];
        } else {
            error = "option " + name + " needs a value";
            return false;
        }
    }
    return true;
}

bool ParseLayout(const Arguments& a, int& layout, std::string& error) {
    layout = 0;
    const auto it = a.options.find("--layout");
    if (it == a.options.end()) return true;
    if (it->second == "1" || it->second == "2") {
        layout = it->second[0] - '0';
        return true;
    }
    error = "--layout takes 1 or 2, not '" + it->second + "'";
    return false;
}

int UsageError(const std::string& message, std::string_view usage) {
    PrintError(message);
    std::fprintf(stderr, "usage: tavrel-batch %.*s\n", static_cast<int>(usage.size()),
                 usage.data());
    std::fputs("Run 'tavrel-batch --help' for more.\n", stderr);
    return ExitUsage;
}

int InputError(const std::string& message) {
    PrintError(message);
    return ExitInput;
}

int OutputFailure(const std::string& message, int err) {
    PrintError(message);
    return err == ENOMEM ? ExitMemory : ExitOutput;
}

void Warn(const std::string& message) { PrintError("warning: " + message); }

int LoadForCommand(const std::string& file, int& layout, Testcase& tc) {
    if (layout == 0) {
        const LayoutResult detected = DetectLayoutFile(file);
        if (detected.layout == 0) {
            return InputError(detected.error +
                              (detected.undecided ? " with --layout 1 or --layout 2" : ""));
        }
        layout = detected.layout;
    }
    const LoadResult r = LoadTestcaseFile(tc, file, layout);
    for (const std::string& w : r.warnings) Warn(w);
    if (!r.ok) return InputError(r.error);
    return ExitOk;
}

int FinishOutput() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return ExitOk;
    PrintError(std::string("cannot write standard output") +
               (!flushed && errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
    return ExitOutput;
}

}  // namespace batch
