#pragma once
// The --help layout of the tools: each option's value is named by its type name alone
// (the limits are said in words in its description), and descriptions are wrapped to fit
// 80 columns, which also keeps help2man's pages tidy.

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>

namespace cli {

// `text` broken at spaces into lines of at most `width` characters (longer words alone).
inline std::string Wrap(const std::string& text, std::size_t width) {
    std::string out, line;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        if (!line.empty() && line.size() + 1 + w.size() > width) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w;
    }
    return out + line;
}

class HelpFormatter : public CLI::Formatter {
public:
    static constexpr std::size_t Column = 30;
    HelpFormatter() { column_width(Column); }

    std::string make_option_opts(const CLI::Option* opt) const override {
        const bool many = opt->get_expected_max() == CLI::detail::expected_max_vector_size;
        if (opt->get_positional()) return many ? " ..." : "";
        if (opt->get_type_size() == 0) return "";
        return " " + opt->get_type_name() + (many ? " ..." : "");
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        return Wrap(opt->get_description(), 78 - Column);
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string d = app->get_description();
        return d.empty() ? std::string() : Wrap(d, 76) + "\n";
    }
    // A command in the tool's full help: a heading of its own (a section of the man page),
    // what it does, then its arguments and options.
    std::string make_expanded(const CLI::App* sub) const override {
        std::string out = "Command " + sub->get_name() + ":\n";
        std::istringstream desc(Wrap(sub->get_description(), 74));
        for (std::string line; std::getline(desc, line);) out += "  " + line + "\n";
        out += "\n";
        for (const CLI::Option* opt : sub->get_options({}))
            if (opt->get_positional()) out += make_option(opt, true);
        for (const CLI::Option* opt : sub->get_options({}))
            if (opt->nonpositional() && opt != sub->get_help_ptr()) out += make_option(opt, false);
        return out;
    }
};

// A check whose limits the option's description already states, so that help names the
// value by its type name only.
inline CLI::Validator Unlisted(CLI::Validator v) {
    v.description("");
    return v;
}

}  // namespace cli
