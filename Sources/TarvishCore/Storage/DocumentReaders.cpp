/*
 * Extracts plain text along three routes. Zip-based formats have one XML member inflated into
 * memory, parsed into a tree and walked recursively, with the format's element names deciding what
 * becomes text, tabs and line feeds. PDFs are read page by page through poppler, and the binary
 * Word format is converted by a child process whose standard output is collected through a pipe.
 * The routes share no state, and failures come back as nullopt instead of partial text.
 */
#include "TarvishCore/Storage/DocumentReaders.h"

#include "TarvishCore/Support/ChildSignals.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <archive.h>
#include <archive_entry.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>

namespace tarvish::DocumentReaders {

namespace {

// A document part inflates to far more than its file; beyond this it is not a document we read.
constexpr la_int64_t maxPartBytes = 64 * 1024 * 1024;

// One member of a zip package, or nothing when the package or the member cannot be read.
std::optional<std::string> zipMember(const std::filesystem::path& file, std::string_view member) {
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) return std::nullopt;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        // The match is exact and case-sensitive, and the first member of that name wins. Moving to
        // the next header skips the data of a member left unread.
        if (name == nullptr || member != name) continue;
        std::string data;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t read = archive_read_data(reader.get(), buffer, sizeof buffer);
            if (read < 0) return std::nullopt;
            if (read == 0) return data;
            data.append(buffer, static_cast<std::size_t>(read));
            // The limit counts bytes actually inflated, not a size the package declares. It is
            // tested after each append, so the string exceeds it by at most one 64 KiB buffer
            // before the member is refused; exactly 64 MiB still passes.
            if (static_cast<la_int64_t>(data.size()) > maxPartBytes) return std::nullopt;
        }
    }
    return std::nullopt;
}

bool named(const xmlNode* node, std::string_view name) {
    // An empty name matches nothing, which lets a format leave a role unused. libxml2 keeps the
    // namespace prefix out of node->name, so "w:t" is compared as "t".
    return !name.empty() && node->name != nullptr && name == reinterpret_cast<const char*>(node->name);
}

// Walks siblings in the loop and children by recursion, which yields document order. With the Word
// names, a paragraph holding text "a", a tab and text "b" gives "a\tb\n".
void collect(const xmlNode* node, const XMLTextNames& names, bool insideText, std::string& out) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            // With no text element named, every text node counts, as for OpenDocument; otherwise
            // only those below a text element do, which keeps other content out.
            if ((names.text.empty() || insideText) && node->content != nullptr)
                out += reinterpret_cast<const char*>(node->content);
            continue;
        }
        if (node->type != XML_ELEMENT_NODE) continue;
        if (named(node, names.tab)) out += '\t';
        else if (named(node, names.lineBreak)) out += '\n';
        collect(node->children, names, insideText || named(node, names.text), out);
        // Added after the children, so the line feed ends the paragraph's own text. An empty
        // paragraph still gives an empty line.
        if (named(node, names.paragraph) || named(node, names.heading)) out += '\n';
    }
}

std::optional<std::string> packageText(const std::filesystem::path& file, std::string_view member,
                                       const XMLTextNames& names) {
    std::optional<std::string> xml = zipMember(file, member);
    return xml ? xmlParagraphs(*xml, names) : std::nullopt;
}

} // namespace

std::optional<std::string> xmlParagraphs(std::string_view xml, const XMLTextNames& names) {
    // No network, no entity expansion and no outside DTDs: the part is someone else's file.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document) return std::nullopt;
    std::string text;
    collect(xmlDocGetRootElement(document.get()), names, false, text);
    return text;
}

std::optional<std::string> officeOpenXMLText(const std::filesystem::path& file) {
    // The names follow the field order of XMLTextNames: text, paragraph, heading, tab, line break.
    // Headings are left empty because Word marks them as ordinary paragraphs with a style.
    return packageText(file, "word/document.xml", {"t", "p", "", "tab", "br"});
}

std::optional<std::string> openDocumentText(const std::filesystem::path& file) {
    return packageText(file, "content.xml", {"", "p", "h", "tab", "line-break"});
}

std::optional<std::string> pdfText(const std::filesystem::path& file) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) return std::nullopt;
    std::string text;
    for (int index = 0; index < document->pages(); ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) continue;
        const poppler::byte_array bytes = page->text().to_utf8();
        // Separates pages without putting a line feed before the first text, however many empty
        // pages come first.
        if (!text.empty()) text += '\n';
        text.append(bytes.begin(), bytes.end());
    }
    // Scanned pages without a text layer end here. Trimming serves only the test; the text is
    // returned untrimmed.
    if (UnicodeText::trimmingWhitespaceAndNewlines(text).empty()) return std::nullopt;
    return text;
}

std::optional<std::string> wordText(const std::filesystem::path& file) {
    // catdoc reads the binary format; it runs with an argument vector, the path never seen by a shell,
    // and absolute so that it cannot pass for an option.
    std::error_code error;
    const std::string path = std::filesystem::absolute(file, error).string();
    if (error) return std::nullopt;
    int output[2];
    // Close-on-exec keeps both pipe ends out of the child, while the copy that dup2 makes on its
    // standard output does not inherit the flag and stays open.
    if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* arguments[] = {"catdoc", "-d", "utf-8", "-w", path.c_str(), nullptr};
    const ChildSignals signals;
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, "catdoc", &actions, signals.attributes(),
                                      const_cast<char* const*>(arguments), environ);
    // The parent's write end must be closed before the reading starts: while it is open, read
    // never reports the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    bool tooLong = false;
    if (failed == 0) {
        char buffer[64 * 1024];
        ssize_t read = 0;
        // Reads to the end even once the text is too long, only no longer storing it. Stopping
        // early would leave the child blocked on a full pipe and the wait below hanging.
        while ((read = ::read(output[0], buffer, sizeof buffer)) != 0) {
            if (read < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (!tooLong) text.append(buffer, static_cast<std::size_t>(read));
            tooLong = tooLong || static_cast<la_int64_t>(text.size()) > maxPartBytes;
        }
    }
    ::close(output[0]);
    // Without a child there is nothing to wait for; the pipe is closed by now on both paths.
    if (failed != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Output counts only from a child that exited normally with status 0; text from one that
    // failed or was killed is dropped whole.
    if (tooLong || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !UnicodeText::isValidUTF8(text)) return std::nullopt;
    return text;
}

} // namespace tarvish::DocumentReaders
