// A command line declared once: each option's name, argument, help and check sit in one table,
// and both the parser and the usage text are made from it, so that they cannot drift apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tovek::app {

/// What an option's argument is, and so how the parser checks it before the option stores it.
enum class ArgKind {
    None,     ///< a switch: no argument
    Text,     ///< any word (the option's store may refuse it)
    Integer,  ///< a whole number from `lo` to `hi`
    Number,   ///< a finite number of at least `lo`
    Choice,   ///< one of `choices`
    Optional  ///< the next word unless it starts with "--"; never refused here (the store decides)
};

/// An argument as read: the word as given, and its value when the kind is Integer or Number.
struct OptionArg {
    std::string text;
    int64_t integer = 0;
    double number = 0;
};

template <class Target>
struct OptionSpec {
    /// Stores the checked argument; false with `error` set when the store refuses it.
    using Store = std::function<bool(Target&, const OptionArg&, std::string& error)>;

    std::string name;      ///< "--seed"
    std::string argument;  ///< its placeholder in the usage text ("N", "FILE"); empty for a switch
    ArgKind kind = ArgKind::None;
    int64_t lo = 0, hi = 0;            ///< Integer: the range; Number: `lo` is the least
    std::vector<std::string> choices;  ///< Choice: the accepted words, in the order messages name them
    std::string help;                  ///< lines split by '\n'; empty: described by an entry before it
    Store store;
    std::string alias;  ///< another name that does the same ("-h")
    std::string label;  ///< the usage text's left column, when it is not "name argument"
};

/// "a", "a or b", "a, b or c".
std::string JoinAlternatives(const std::vector<std::string>& words, const std::string& last = " or ");
/// The usage text's left column of an option: its label, else its name and argument.
std::string UsageLabel(const std::string& name, const std::string& argument, const std::string& label);
/// One entry of a usage text: the label indented, its help lines in the column beside or below it.
std::string UsageEntry(const std::string& label, const std::string& help);
/// Whether `text` is a whole number (int64) or a finite number; what they read into `out`.
bool ReadInteger(const std::string& text, int64_t& out);
bool ReadNumber(const std::string& text, double& out);
/// The message of an argument its kind refuses (`given` as typed, the option's name in front).
std::string KindError(const std::string& name, ArgKind kind, int64_t lo, int64_t hi,
                      const std::vector<std::string>& choices, const std::string& given);

/// The usage entries of every option of `table` that has help, in the table's order.
template <class Target>
std::string UsageOf(const std::vector<OptionSpec<Target>>& table) {
    std::string text;
    for (const OptionSpec<Target>& o : table)
        if (!o.help.empty()) text += UsageEntry(UsageLabel(o.name, o.argument, o.label), o.help);
    return text;
}

/// Reads `args` into `target` by `table`; false with `error` naming the first bad option (an
/// unknown one is named by `unknown`). Later options win over earlier ones unless a store says not.
template <class Target>
bool ParseByTable(const std::vector<OptionSpec<Target>>& table, const std::vector<std::string>& args, Target& target,
                  std::string& error, const std::function<std::string(const std::string&)>& unknown) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& given = args[i];
        const OptionSpec<Target>* spec = nullptr;
        for (const OptionSpec<Target>& o : table)
            if (o.name == given || (!o.alias.empty() && o.alias == given)) spec = &o;
        if (!spec) {
            error = unknown(given);
            return false;
        }
        OptionArg arg;
        if (spec->kind == ArgKind::Optional) {
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) arg.text = args[++i];
        } else if (spec->kind != ArgKind::None) {
            if (i + 1 >= args.size()) {
                error = "option " + given + " needs a value";
                return false;
            }
            arg.text = args[++i];
            bool fits = true;
            if (spec->kind == ArgKind::Integer)
                fits = ReadInteger(arg.text, arg.integer) && arg.integer >= spec->lo && arg.integer <= spec->hi;
            else if (spec->kind == ArgKind::Number)
                fits = ReadNumber(arg.text, arg.number) && arg.number >= static_cast<double>(spec->lo);
            else if (spec->kind == ArgKind::Choice)
                fits = std::find(spec->choices.begin(), spec->choices.end(), arg.text) != spec->choices.end();
            if (!fits) {
                error = KindError(given, spec->kind, spec->lo, spec->hi, spec->choices, arg.text);
                return false;
            }
        }
        if (spec->store && !spec->store(target, arg, error)) return false;
    }
    return true;
}

}  // namespace tovek::app
