// One form source compiled: parsed, its file name checked against its FormId and name, laid out.
#include "form_compiler.h"

#include <cctype>
#include <string_view>

#include "form_source.h"

namespace {

using formc::fail;
using formc::Form;

// "determineDialog" -> "determine-dialog", "helpPage1" -> "help-page-1".
std::string kebabCase(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Only the first digit of a number gets a hyphen: "page12" becomes "page-12", not
        // "page-1-2".
        const bool afterLetter = i > 0 && !std::isdigit(static_cast<unsigned char>(name[i - 1]));
        if (std::isupper(c) || (std::isdigit(c) && afterLetter)) out.push_back('-');
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

// A form's file carries its FormId (with the variant mark of a shared id) and its name, so that
// it is found by either: "00321-determine-dialog.form", "00315v1-config-folder-not-found.form";
// a form without an id by its name alone.
void checkFileName(const std::string& path, const Form& form) {
    const size_t slash = path.find_last_of('/');
    std::string_view file = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string named = kebabCase(form.name) + ".form";
    // Five blanks are what the parser stores for an id given as '-'.
    if (form.id == "     ") {
        if (file != named) fail(form.formLine, "file name must be " + named);
        return;
    }
    bool matches = file.starts_with(form.id);
    if (matches) {
        file.remove_prefix(form.id.size());
        if (file.starts_with('v')) {
            file.remove_prefix(1);
            // The mark needs at least one digit: "00315v-..." does not match.
            matches = !file.empty() && std::isdigit(static_cast<unsigned char>(file.front()));
            while (!file.empty() && std::isdigit(static_cast<unsigned char>(file.front()))) file.remove_prefix(1);
        }
    }
    if (!matches || file != "-" + named)
        fail(form.formLine,
             "file name must be " + form.id + "-" + named + " (" + form.id + "vN-" + named + " for a variant)");
}

}  // namespace

bool compileForm(const std::string& path, const std::string& text, CompiledForm& out, FormError& error) {
    // Reset first, so that nothing of an earlier compile survives a failure.
    out = CompiledForm{};
    out.path = path;
    try {
        const Form form = formc::parseForm(text);
        checkFileName(path, form);
        out.formLine = form.formLine;
        out.name = form.name;
        formc::layOut(form, out);
        return true;
    } catch (const formc::Fail& f) {
        error = FormError{f.line, f.message};
        return false;
    }
}
