// tests/unit/float_model_cases.cpp: the C++ float formatter, scanner and
// 10^k scaling against the Python model (tests/models/float_model.py), over
// the model's tables of cases: literals, computed values, powers of two and
// ten, subnormals, inf and NaN, values that round at each digit count and
// random bit patterns, in every format letter over a grid of precisions.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "py/formatfloat.h"
#include "py/parsefloat.h"

namespace {

// Each test runs the Python model with a table name, reads the cases back over a pipe one per
// line, and makes the same call in C++. Floats travel as hexadecimal bit patterns and results are
// compared as text or exact words, so a wrong last bit or zero sign is caught. A model that fails
// or prints nothing fails the test, which would otherwise pass with no case checked.
std::string model_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/unit/")) + "/models/float_model.py";
}

// The model's output for one table, line by line.
std::vector<std::string> model_lines(const char *table) {
    std::string cmd = "python3 " + model_path() + " " + table;
    FILE *pipe = popen(cmd.c_str(), "r");
    std::vector<std::string> lines;
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << cmd;
        return lines;
    }
    char line[512];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '\n') {
            line[len - 1] = '\0';
        }
        lines.emplace_back(line);
    }
    // popen starts a shell, so a missing python3 shows up here as a nonzero status and not as a
    // null pipe.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << cmd;
    EXPECT_FALSE(lines.empty()) << cmd << " gave no cases";
    return lines;
}

float float_of(uint32_t b) {
    // Copying the bytes keeps the exact pattern and avoids the undefined behaviour of a pointer
    // cast.
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

}  // namespace

TEST(FloatModel, FormatterMatchesModel) {
    int mismatches = 0;
    for (const std::string &line : model_lines("format-cases")) {
        std::istringstream in(line);
        std::string hex, fmt, expected;
        int prec, sign, size;
        in >> hex >> fmt >> prec >> sign >> size;
        std::getline(in, expected);
        // Extraction stops at the separator, so the rest of the line starts with it. Just that one
        // character is removed, because an expected text may begin with a space of its own when
        // the sign is a space.
        expected.erase(0, 1);
        char buf[64];
        // The filler makes a write at buf[size] visible, so the model's sizes must stay below 64.
        memset(buf, 'x', sizeof(buf));
        float f = float_of(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
        int len = om_format_float(f, buf, static_cast<size_t>(size), fmt[0], prec, static_cast<char>(sign));
        ASSERT_LT(strlen(buf), static_cast<size_t>(size)) << line;
        ASSERT_EQ(buf[size], 'x') << "wrote past the buffer: " << line;
        EXPECT_EQ(len, static_cast<int>(strlen(buf))) << line;
        // The first 25 mismatches are printed in full; later ones are only counted, and the total
        // is checked at the end.
        if (expected != buf && ++mismatches <= 25) {
            ADD_FAILURE() << hex << " '" << fmt << "' prec " << prec << " sign " << sign << " size " << size
                          << ": model " << expected << ", formatter " << buf;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FloatModel, ScannerMatchesModel) {
    for (const std::string &line : model_lines("parse-cases")) {
        std::istringstream in(line);
        std::string hex, text;
        int used;
        in >> hex >> used;
        std::getline(in, text);
        text.erase(0, 1);
        float value = -1.0f;
        const char *end = om_parse_float_internal(text.data(), text.size(), &value);
        // The word null in place of a bit pattern marks a text the scanner must refuse by
        // returning a null pointer.
        if (hex == "null") {
            EXPECT_EQ(end, nullptr) << text;
            continue;
        }
        ASSERT_NE(end, nullptr) << text;
        EXPECT_EQ(end - text.data(), used) << text;
        EXPECT_EQ(bits_of(value), std::stoul(hex, nullptr, 16)) << text << " read as " << value;
    }
}

TEST(FloatModel, DecimalExpMatchesModel) {
    for (const std::string &line : model_lines("decimal-exp-cases")) {
        std::istringstream in(line);
        std::string num_hex, result_hex;
        int k;
        in >> num_hex >> k >> result_hex;
        float num = float_of(static_cast<uint32_t>(std::stoul(num_hex, nullptr, 16)));
        // The words must be equal, with no tolerance, so this pins the scaling's own rounding to
        // the model's.
        EXPECT_EQ(bits_of(om_decimal_exp(num, k)), std::stoul(result_hex, nullptr, 16)) << num << " x 10^" << k;
    }
}
