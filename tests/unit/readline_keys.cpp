// tests/unit/readline_keys.cpp: the line editor fed key sequences, checked for
// the text it leaves in the buffer, what it answers, and what it writes to
// the terminal. Cases are a table: one row per behaviour of the keys.
#include <string>
#include <vector>

#include "interp_fixture.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "shared/readline.h"

namespace {

// Feeds key bytes to the line editor and compares the text, the answer and the terminal output
// with tables of expected results. ReadlineTest::feed is the common path: it puts earlier lines
// into line_, starts the editor on that buffer with a printer that collects into a string, and
// passes the keys one byte at a time. History and the auto-indent switch live in the editor and
// outlast a feed, so in the tests about them the order of the calls matters. CompletionTest first
// defines globals for the tab key to find, and the ReplContinue test needs no editor at all.
struct EditorRun {
    std::string text;    // the editable part after the keys
    std::string output;  // what the editor wrote after the prompt
    int result;          // the last answer of readline_process_char
};

// Print callback: data is the string given as the first member of om_print_t. It appends by
// length, so s needs no terminator.
void append_out(void *data, const char *s, size_t n) { static_cast<std::string *>(data)->append(s, n); }

class ReadlineTest : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        // UpArrowWithEmptyHistoryDoesNothing relies on the history being empty after this call.
        readline_init0();
        vstr_init(&line_, 16);
    }

    // Starts a line after `before` (earlier lines of the entry) and feeds `keys`;
    // stops at the first answer other than "keep reading".
    EditorRun feed(const std::string &keys, const std::string &before = "", const char *prompt = ">>> ") {
        vstr_reset(&line_);
        vstr_add_strn(&line_, before.data(), before.size());
        std::string out;
        // The editor writes through print to out while keys are processed. Both are locals, so a
        // later feed has to start the editor again before it sends a key.
        om_print_t print = {&out, append_out};
        readline_init_with_output(&line_, prompt, &print);
        // Starting the editor prints the prompt; only what follows it is kept, which includes any
        // auto-indent.
        out.erase(0, strlen(prompt));
        size_t start = before.size();
        // With no keys the loop does not run and this stays the answer, as in indent_after.
        int r = READLINE_CONTINUE;
        // Unsigned, so that a byte such as 0xe2 reaches the editor as 226 and not as a negative
        // number where char is signed.
        for (unsigned char c : keys) {
            r = readline_process_char(c);
            if (r != READLINE_CONTINUE) {
                break;
            }
        }
        // The text starts after the earlier lines, so a case states only what belongs to the line
        // being edited.
        return {std::string(line_.buf + start, line_.len - start), out, r};
    }

    // The auto-indent the editor adds at the start of a line after `before`.
    std::string indent_after(const std::string &before) {
        // No key is sent, so any text after `before` was put there by the start of the editor.
        EditorRun run = feed("", before);
        return run.text;
    }

    vstr_t line_;
};

// The result is a READLINE_ constant or, for a control key that the editor hands back, the key's
// own code, such as 3 for Ctrl-C.
struct KeyCase {
    const char *name;
    std::string keys;
    std::string text;
    int result;
};

TEST_F(ReadlineTest, KeySequencesEditTheLine) {
    const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F";
    // Some literals are split after an escape because \x takes in all the hex digits that follow:
    // "\x01a" would be the single character 0x1a. The expected texts follow the cursor: after
    // "abcd" and one cursor left, Ctrl-U removes "abc" and leaves "d". A 0x7f is a backspace in
    // every row, so the row of ignored control characters loses its "a" and ends as "b".
    const std::vector<KeyCase> cases = {
        {"typing", "abc", "abc", READLINE_CONTINUE},
        {"carriage return ends the line", "abc\r", "abc", READLINE_LINE_DONE},
        {"insert after cursor left", "ac" + left + "b", "abc", READLINE_CONTINUE},
        {"backspace", "abc\x08", "ab", READLINE_CONTINUE},
        {"delete key code is backspace", "abc\x7f\x7f", "a", READLINE_CONTINUE},
        {"backspace at start does nothing", "a" + left + "\x7f", "a", READLINE_CONTINUE},
        {"delete at cursor", "abc" + left + left + "\x1b[3~", "ac", READLINE_CONTINUE},
        {"home then insert", "bc" + home + "a", "abc", READLINE_CONTINUE},
        {"home as ESC [1~ and ESC O H", "c\x1b[1~b\x1bOHa", "abc", READLINE_CONTINUE},
        {"end after home", "ab" + home + end + "c", "abc", READLINE_CONTINUE},
        {"end as ESC [4~ and ESC O F", "ab\x01\x1b[4~c\x01\x1bOFd", "abcd", READLINE_CONTINUE},
        {"Ctrl-A and Ctrl-E on a typed line", "bc\x01" "a\x05" "d", "abcd", READLINE_CONTINUE},
        {"Ctrl-K kills to the end", "abcd" + left + left + "\x0b", "ab", READLINE_CONTINUE},
        {"Ctrl-U kills to the start", "abcd" + left + "\x15", "d", READLINE_CONTINUE},
        {"Ctrl-W deletes the word before", "x = foo  \x17", "x = ", READLINE_CONTINUE},
        {"right stops at the end", "ab" + right + right + "c", "abc", READLINE_CONTINUE},
        {"left stops at the start", "b" + left + left + left + "a", "ab", READLINE_CONTINUE},
        {"Ctrl-B and Ctrl-D ignored on a typed line", "a\x02\x04" "b", "ab", READLINE_CONTINUE},
        {"other control characters ignored", "a\n\x0f\x1f\x7f" "b", "b", READLINE_CONTINUE},
        {"unknown escape letter ignored", "a\x1b[Zb", "ab", READLINE_CONTINUE},
        {"byte after ESC ends the sequence", "a\x1bxb", "ab", READLINE_CONTINUE},
        {"Ctrl-C cancels a typed line", "abc\x03", "abc", 3},
        {"Ctrl-D on an empty line", "\x04", "", 4},
        {"Ctrl-A on an empty line", "\x01", "", 1},
        {"Ctrl-E on an empty line", "\x05", "", 5},
        {"tab after a space inserts four spaces", "x \t", "x     ", READLINE_CONTINUE},
        {"backspace removes four spaces of indentation", "        \x7f", "    ", READLINE_CONTINUE},
        {"backspace removes one space after text", "a    \x7f", "a   ", READLINE_CONTINUE},
        {"UTF-8 character is one character", "a\xe2\x82\xac" + left + "b", "ab\xe2\x82\xac", READLINE_CONTINUE},
        {"backspace removes a whole UTF-8 character", "a\xc3\xa9\x7f", "a", READLINE_CONTINUE},
        {"delete removes a whole UTF-8 character", "\xf0\x9f\x90\x8d" + home + "\x1b[3~", "", READLINE_CONTINUE},
        {"stray continuation bytes are single characters", "\x80\x80\x7f", "\x80", READLINE_CONTINUE},
        {"backspace over stray bytes stops at the start", "\x80\xbf\x7f\x7f\x7f\x7f" "a", "a", READLINE_CONTINUE},
        {"cut-short sequence then ASCII", "\xe2\x82z\x7f\x7f", "", READLINE_CONTINUE},
    };
    // The rows share one editor, and the carriage return row adds to its history, but no row here
    // recalls an entry.
    for (const KeyCase &c : cases) {
        EditorRun run = feed(c.keys);
        EXPECT_EQ(run.text, c.text) << c.name;
        EXPECT_EQ(run.result, c.result) << c.name;
    }
}

TEST_F(ReadlineTest, BackspaceNeverReachesEarlierLinesOfTheEntry) {
    // Stray bytes and a held lead byte on a continuation line.
    const std::vector<std::string> keys = {"\x80\x7f\x7f\x7f", "\xe2\x7f\x7f", "\x1b[D\x1b[D\x7f\x7f"};
    // Each key string asks for more deletions than there are characters on the line. In the first,
    // one backspace removes the stray byte and the other two must find nothing to remove.
    for (const std::string &k : keys) {
        vstr_reset(&line_);
        EditorRun run = feed(k, "x = (\n");
        // The whole buffer is compared, because run.text leaves out the earlier lines that a
        // backspace could have damaged.
        EXPECT_EQ(std::string(line_.buf, line_.len), "x = (\n") << k;
        EXPECT_EQ(run.text, "");
    }
}

struct OutputCase {
    const char *name;
    std::string keys;
    std::string output;
};

TEST_F(ReadlineTest, TerminalOutputOfEdits) {
    // In the insert row, "ac" is echoed, \b moves left, "bc" draws the new character and the rest,
    // and a last \b puts the cursor back after "b". Short moves are written as backspaces and
    // longer ones as a count, so six columns become ESC [6D. The prompt in the clear screen row is
    // a second one, printed by the redraw, since feed drops the first.
    const std::vector<OutputCase> cases = {
        {"echo", "ab", "ab"},
        {"carriage return", "a\r", "a\r\n"},
        {"insert in the middle redraws the rest", "ac\x1b[Db", "ac\bbc\b"},
        {"backspace erases the rest of the line", "ab\x7f", "ab\b\x1b[K"},
        {"moving back more than four characters", "abcdef\x1b[H", "abcdef\x1b[6D"},
        {"a UTF-8 character is echoed once complete and moves back as one", "\xc3\xa9\x1b[D", "\xc3\xa9\b"},
        {"clear screen", "ab\x0c", "ab\x1b[;H\x1b[2J>>> ab"},
        {"kill to end", "ab\x01\x0b", "ab\b\b\x1b[K"},
    };
    for (const OutputCase &c : cases) {
        EXPECT_EQ(feed(c.keys).output, c.output) << c.name;
    }
}

TEST_F(ReadlineTest, HistoryRecallAndLimits) {
    // A carriage return puts the line into the history. The recalls further down send none, so
    // they leave the entries as they are.
    feed("first\r");
    feed("second\r");
    feed("second\r");  // equal to the newest: not added
    feed("\r");        // empty: not added
    const std::string up = "\x1b[A", down = "\x1b[B";
    EXPECT_EQ(feed(up).text, "second");
    // Two steps back reach "first" only because the repeated "second" was stored once.
    EXPECT_EQ(feed(up + up).text, "first");
    EXPECT_EQ(feed(up + up + up).text, "first");  // no older entry
    EXPECT_EQ(feed(up + up + down).text, "second");
    EXPECT_EQ(feed(up + down).text, "");  // past the newest: empty
    // substr(3) skips the echo of "abc". Three backspaces then return to the start and "second"
    // covers the old text; six columns back, "first" is one character shorter, so ESC [K erases
    // the leftover "d".
    EXPECT_EQ(feed("abc" + up + up).output.substr(3), "\b\b\bsecond\x1b[6Dfirst\x1b[K");

    // Ten new entries push out "first", "second", e0 and e1.
    for (int i = 0; i < 10; i++) {
        feed("e" + std::to_string(i) + "\r");
    }
    std::string keys;
    // Twelve steps are more than the eight entries kept, so the recall also has to stop at the
    // oldest one.
    for (int i = 0; i < 12; i++) {
        keys += up;
    }
    EXPECT_EQ(feed(keys).text, "e2");  // eight entries kept: e9 down to e2
}

TEST_F(ReadlineTest, UpArrowWithEmptyHistoryDoesNothing) {
    EditorRun run = feed("\x1b[A");
    EXPECT_EQ(run.text, "");
    EXPECT_EQ(run.output, "");
}

struct IndentCase {
    const char *name;
    std::string before;
    std::string indent;
};

TEST_F(ReadlineTest, AutoIndentFromThePreviousLine) {
    // The indent is the previous line's level, plus one after a colon: four spaces and a colon
    // give eight. Six spaces count as one whole level, so the next line gets four.
    const std::vector<IndentCase> cases = {
        {"after a colon", "if 1:\n", "    "},
        {"keeps the level", "if 1:\n    x = 1\n", "    "},
        {"nested colon", "if 1:\n    if 2:\n", "        "},
        {"one blank line keeps the level", "if 1:\n    \n", "    "},
        {"two blank lines end the block", "if 1:\n    \n    \n", ""},
        {"levels are whole multiples of four", "if 1:\n      x\n", "    "},
        {"no newline at the end: nothing", "if 1:", ""},
    };
    for (const IndentCase &c : cases) {
        // Auto-indent belongs to an entry that started empty.
        feed("");
        EXPECT_EQ(indent_after(c.before), c.indent) << c.name;
    }
}

TEST_F(ReadlineTest, PastedIndentationReplacesTheAutoIndent) {
    feed("");
    // The start of the line already added four spaces. The four that are fed take their place, so
    // the text has four and not eight.
    EXPECT_EQ(feed("    y", "if 1:\n").text, "    y");
    feed("");
    EXPECT_EQ(feed("        z", "if 1:\n    if 2:\n").text, "        z");
    feed("");
    // A tab right after auto-indent is dropped and switches it off.
    EXPECT_EQ(feed("\ty", "if 1:\n").text, "    y");
    // No feed("") comes between, so the tab's switch-off still holds and the indented line before
    // brings no indent.
    EXPECT_EQ(indent_after("if 1:\n    y\n"), "");
}

class CompletionTest : public ReadlineTest {
protected:
    // Runs code in the current globals, where completion finds the names. A failed ASSERT_EQ
    // returns only from this function: the calling test goes on and is reported as failed.
    void define(const char *code) {
        om_obj_t exc = raised_by([&] {
            om_lexer_t *lex = om_lexer_new_from_str_len(qstr_from_str("<stdin>"), code, strlen(code), 0);
            om_parse_compile_execute(lex, OM_PARSE_FILE_INPUT, OM_STATE_THREAD(dict_globals),
                                     OM_STATE_THREAD(dict_locals));
        });
        ASSERT_EQ(exc, OM_NO_OBJ);
    }
};

TEST_F(CompletionTest, TabCompletesAndLists) {
    define("zebra_one = 1\nzebra_two = 2\nzulu = 3\nimport sys\n");
    struct Case {
        const char *name;
        std::string keys;
        std::string text;
    };
    // A tab adds as much as the matches have in common: "zeb" grows to "zebra_", where zebra_one
    // and zebra_two part, and a second tab there can add nothing. The sys rows depend on the
    // import in the defined code.
    const std::vector<Case> cases = {
        {"unique name", "zu\t", "zulu"},
        {"common prefix", "zeb\t", "zebra_"},
        {"several matches leave the text", "zebra_\t", "zebra_"},
        {"a built-in", "pri\t", "print"},
        {"an attribute", "sys.std\t", "sys.std"},
        {"an attribute prefix", "sys.ex\t", "sys.exit"},
        {"unknown object", "nothing.x\t", "nothing.x"},
        {"import keyword", "imp\t", "import "},
        {"module name", "import us\t", "import usb_cdc"},
        {"module name from one letter", "import w\t", "import warnings"},
        {"tab after a space", "x = \t", "x =     "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(feed(c.keys).text, c.text) << c.name;
    }
}

TEST_F(CompletionTest, ListingOnAnEmptyLine) {
    define("apple = 1\nbanana = 2\n_hidden = 3\n");
    EditorRun run = feed("\t");
    // Neither _hidden nor a built-in such as print is listed. "apple" is padded with 11 spaces to
    // fill its 16 columns.
    EXPECT_EQ(run.output, "\r\napple           banana\r\n>>> ");
}

TEST_F(CompletionTest, ListingUsesSixteenColumnSlotsWithinSixtyFour) {
    // Five 14-character names: four fit a line (slots at 0, 16, 32, 48); a
    // 15-character name leaves less than two spaces and takes two slots.
    define("w1_aaaaaaaaaaa = 1\nw1_bbbbbbbbbbb = 2\nw1_ccccccccccc = 3\nw1_ddddddddddd = 4\n"
           "w1_eeeeeeeeeee = 5\nw2_aaaaaaaaaaaa = 6\nw2_bbbbbbbbbbbb = 7\n");
    // The names share only the typed "w1_", so the tab lists them instead of extending the text.
    // Each 14-character name plus two spaces fills a slot, and the fifth starts a new line.
    EXPECT_EQ(feed("w1_\t").output, "w1_\r\nw1_aaaaaaaaaaa  w1_bbbbbbbbbbb  w1_ccccccccccc  w1_ddddddddddd\r\n"
                                    "w1_eeeeeeeeeee\r\n>>> w1_");
    // 15 characters are padded with 17 spaces to column 32, the start of the third slot.
    EXPECT_EQ(feed("w2_\t").output, "w2_\r\nw2_aaaaaaaaaaaa                 w2_bbbbbbbbbbbb\r\n>>> w2_");
}

struct ContinueCase {
    const char *text;
    bool more;
};

TEST(ReplContinue, WhetherAnEntryNeedsMoreLines) {
    // A compound statement wants more until the text ends in a newline, and the keyword has to be
    // a whole word, so "iffy" does not count as "if". Brackets inside quotes are not counted. An
    // open triple quote asks for more, an open single quote does not. In the row with 'a\\' the
    // second backslash is itself escaped, so the quote after it closes the string.
    const std::vector<ContinueCase> cases = {
        {"", false},
        {"x = 1", false},
        {"if 1:", true},
        {"if 1:\n    x\n", false},
        {"while x:\n    y", true},
        {"iffy = 2", false},
        {"@decorator", true},
        {"async def f():", true},
        {"(1,", true},
        {"[1,\n2", true},
        {"{1: 2", true},
        {"(1)", false},
        {"x = '('", false},
        {"x = \"[\"", false},
        {"'''abc", true},
        {"\"\"\"abc\n", true},
        {"'''abc'''", false},
        {"'it\\'s ('", false},
        {"x = 1 + \\", true},
        {"s = 'a\\\\'", false},
        {"'unterminated (", false},
    };
    for (const ContinueCase &c : cases) {
        EXPECT_EQ(om_repl_continue_with_input(c.text), c.more) << c.text;
    }
}

}  // namespace
