// One click's work in Prelivo's real window, under Wine or on Windows, for
// large clipboard texts: how long the reformat action takes and where the
// time goes (clipboard read, edit box writes and reads, the join, clipboard
// write), with the edit box's painting of the result after it and memcpy
// of the same text for scale. Figures are measured in this one run.
//
//   window_bench [--both] [--repeat N] [KIB...]
//                                   Chinese OCR-like text of these sizes
//                                   (UTF-16 bytes; default 100 1024 10240 65536),
//                                   each measured N times (default 1)
//   window_bench --long-line KIB    a text without any closing mark, which
//                                   joins into one line
//
// The long line, and with --both every size, also runs the action in the
// order that skips the first write: the clipboard text joined as read,
// written once, read back once. A small click before the first measured one
// pays for what the first use of fonts and text layout costs once.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "edit_box_text.hpp"
#include "main_window.hpp"
#include "reformat.hpp"
#include "windows_clipboard.hpp"

namespace prelivo::bench {
namespace {

double now() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / ticksPerMs;
}

// Milliseconds of each step of one run of the action.
struct Steps {
    double clipboardRead = 0, write1 = 0, read1 = 0, join = 0, write2 = 0, read2 = 0, clipboardWrite = 0;
    double total = 0, paint = 0;
};

// The system clipboard, timed.
class TimedClipboard final : public WideClipboard {
public:
    explicit TimedClipboard(Steps& steps) : steps_(steps) {}
    WideText getClipboardText() override {
        const double start = now();
        WideText text = inner_.getClipboardText();
        steps_.clipboardRead = now() - start;
        return text;
    }
    bool setClipboardText(View text) override {
        const double start = now();
        const bool placed = inner_.setClipboardText(text);
        steps_.clipboardWrite = now() - start;
        return placed;
    }

private:
    WindowsClipboard inner_;
    Steps& steps_;
};

// The edit box, timed. The action writes, reads, joins, writes and reads
// again; the join is the time between the first read's end and the second
// write's start. With joinFirst, the action joins before its only write.
class TimedEditBox final : public WideEditBoxText {
public:
    TimedEditBox(HWND editBox, Steps& steps, bool joinFirst)
        : inner_(editBox), steps_(steps), writes_(joinFirst ? 1 : 0), reads_(joinFirst ? 1 : 0) {}
    WideText read() override {
        const double start = now();
        WideText text = inner_.read();
        lastEnd_ = now();
        (reads_++ == 0 ? steps_.read1 : steps_.read2) = lastEnd_ - start;
        return text;
    }
    void replace(View text) override {
        const double start = now();
        if (writes_ == 1 && lastEnd_ > 0) steps_.join = start - lastEnd_;
        inner_.replace(text);
        (writes_++ == 0 ? steps_.write1 : steps_.write2) = now() - start;
    }

private:
    WindowsEditBoxText inner_;
    Steps& steps_;
    int writes_;
    int reads_;
    double lastEnd_ = 0;
};

// The action as it runs on a click, and the same without its first write
// and read: the clipboard text joined as read. The box is emptied first
// (not timed), so that every run starts alike.
Steps click(MainWindow& window, const std::u16string& text, bool joinFirst) {
    const HWND editBox = window.controls().编辑框1;
    WindowsEditBoxText(editBox).replace(u"");
    WindowsClipboard().setClipboardText(text);
    Steps steps;
    TimedClipboard clipboard(steps);
    TimedEditBox box(editBox, steps, joinFirst);
    const double start = now();
    if (joinFirst) {
        const WideText fromClipboard = clipboard.getClipboardText();
        const double joinStart = now();
        const WideText joined = joinBrokenLines(fromClipboard, LineBreak::any);
        steps.join = now() - joinStart;
        box.replace(joined);
        const WideText shown = box.read();
        if (!fromClipboard.empty()) clipboard.setClipboardText(shown);
    } else {
        reformatClipboardText(clipboard, box, LineBreak::any);
    }
    steps.total = now() - start;
    const double paintStart = now();
    InvalidateRect(editBox, nullptr, TRUE);
    UpdateWindow(editBox);
    steps.paint = now() - paintStart;
    return steps;
}

// A text without any closing mark: OCR lines of 18 to 40 characters that
// all join into one line.
std::u16string longLineText(std::size_t units) {
    const std::u16string han = u"\u7684\u4E00\u662F\u5728\u4E0D\u4E86\u6709\u548C\u4EBA\u8FD9\u4E2D\u5927\uFF0C";
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> lineLength(18, 40);
    std::uniform_int_distribution<std::size_t> pick(0, han.size() - 1);
    std::u16string text;
    text.reserve(units + 64);
    while (text.size() < units) {
        for (int i = lineLength(rng); i > 0; --i) text += han[pick(rng)];
        text += u"\r\n";
    }
    return text;
}

std::size_t lines(const std::u16string& text) {
    std::size_t n = 1;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) n += text[i] == u'\r' && text[i + 1] == u'\n';
    return n;
}

double memcpyMs(const std::u16string& text) {
    std::vector<char16_t> copy(text.size());
    const double start = now();
    std::memcpy(copy.data(), text.data(), text.size() * sizeof(char16_t));
    const double ms = now() - start;
    volatile char16_t sink = copy[copy.size() / 2];
    (void)sink;
    return ms;
}

void printHeader() {
    std::printf("%-10s %8s %7s %5s | %9s %9s %8s %8s %9s %8s %9s | %9s %8s | %7s\n", "text", "chars", "lines", "order",
                "clip read", "box write", "box read", "join", "box write", "box read", "clip wrt", "total", "paint",
                "memcpy");
}

void printRow(const char* name, const std::u16string& text, const char* order, const Steps& s, double copy) {
    std::printf("%-10s %8zu %7zu %5s | %9.1f %9.1f %8.1f %8.1f %9.1f %8.1f %9.1f | %9.1f %8.1f | %7.2f\n", name,
                text.size(), lines(text), order, s.clipboardRead, s.write1, s.read1, s.join, s.write2, s.read2,
                s.clipboardWrite, s.total, s.paint, copy);
    std::fflush(stdout);
}

void measure(MainWindow& window, const std::u16string& text, const char* name, bool bothOrders, int repeat = 1) {
    const double copy = memcpyMs(text);
    for (int i = 0; i < repeat; ++i) {
        printRow(name, text, "click", click(window, text, false), copy);
        if (bothOrders) printRow(name, text, "join1", click(window, text, true), copy);
    }
}

int run(int argc, wchar_t** argv) {
    MainWindow window;
    if (!window.create(GetModuleHandleW(nullptr))) {
        std::fprintf(stderr, "window_bench: the window cannot be made\n");
        return 1;
    }
    window.show();
    std::printf("milliseconds per step; \"click\" is the action's own order, \"join1\" joins the clipboard text and\n"
                "writes the box once (its join and second write columns are its join and only write)\n");
    click(window, makeCorpus(16 * 1024).wide, false);
    printHeader();
    if (argc >= 3 && std::wcscmp(argv[1], L"--long-line") == 0) {
        const std::size_t kib = std::wcstoul(argv[2], nullptr, 10);
        const std::u16string text = longLineText(kib * 1024 / sizeof(char16_t));
        const std::string name = std::to_string(kib) + " KiB 1L";
        measure(window, text, name.c_str(), true);
        return 0;
    }
    std::vector<std::size_t> sizes;
    bool both = false;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--both") == 0) {
            both = true;
        } else if (std::wcscmp(argv[i], L"--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, _wtoi(argv[++i]));
        } else {
            sizes.push_back(std::wcstoul(argv[i], nullptr, 10));
        }
    }
    if (sizes.empty()) sizes = {100, 1024, 10240, 65536};
    for (const std::size_t kib : sizes) {
        std::u16string text = makeCorpus(kib * 1024).wide;
        text.resize(kib * 1024 / sizeof(char16_t));
        const std::string name = std::to_string(kib) + " KiB";
        measure(window, text, name.c_str(), both, repeat);
    }
    return 0;
}

}  // namespace
}  // namespace prelivo::bench

int wmain(int argc, wchar_t** argv) { return prelivo::bench::run(argc, argv); }
