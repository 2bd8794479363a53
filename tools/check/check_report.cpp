// Findings, text conversions for output, and the two report formats: lines
// for people ("file:line: severity: message") and JSON for scripts.
#include <stdio.h>
#include <string.h>

#include "check.h"

namespace {

// Encodes one code point as UTF-8 in one to four bytes by its range. For example, 0xE9 becomes
// 0xC3 0xA9 (0xC0 | 0x03, then 0x80 | 0x29). Values that come from toUtf8 stay at or below
// 0x10FFFF, and latin1ToUtf8 passes only byte values.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

const char* severityName(Severity severity) {
    switch (severity) {
        case SeverityError:
            return "error";
        case SeverityWarning:
            return "warning";
        default:
            return "note";
    }
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Renders a finding's ball: NoBall as null, RandomEntry as the string "random", and any other
// value as a bare number.
std::string ballJson(int32_t ball) {
    if (ball == NoBall)
        return "null";
    if (ball == RandomEntry)
        return "\"random\"";
    return std::to_string(ball);
}

// Writes one element of the JSON balls array with no trailing comma or newline; printJson supplies
// the separators. For the random entry, only number and preview are written.
void printBallJson(const BallSummary& ball, bool random, FILE* out) {
    fprintf(out, "    {\"number\": %s, ", random ? "\"random\"" : std::to_string(ball.number).c_str());
    if (!random) {
        // The c_str() pointers of the temporary strings stay valid until this fprintf returns,
        // because temporaries last to the end of the full expression. displayName is null when the
        // ball has none.
        fprintf(out, "\"folder\": %s, \"listName\": %s, \"displayName\": %s, \"model\": %s, \"status\": %s, ",
                jsonString(ball.folder).c_str(), jsonString(ball.listName).c_str(),
                ball.hasDisplayName ? jsonString(ball.displayName).c_str() : "null", ball.model ? "true" : "false",
                jsonString(ball.status).c_str());
    }
    fprintf(out, "\"preview\": %s}", jsonString(ball.preview).c_str());
}

}  // namespace

// Appends a finding with no details and cause false, and returns it so the caller can attach
// details with addDetail.
Finding& addFinding(CheckReport& report, Severity severity, const char* kind, const std::string& file, int32_t line,
                    int32_t ball, const std::string& message) {
    report.findings.push_back(Finding{severity, kind, file, line, ball, message, {}, false});
    return report.findings.back();
}

// Same as addFinding but flagged as a cause. The sort in runCheck puts causes ahead of the other
// findings of their group, and printJson reports the flag.
Finding& addCause(CheckReport& report, Severity severity, const char* kind, const std::string& file, int32_t line,
                  int32_t ball, const std::string& message) {
    Finding& finding = addFinding(report, severity, kind, file, line, ball, message);
    finding.cause = true;
    return finding;
}

// Details reach only the JSON output. Each becomes one more key of the finding's object after
// message, in the order added, and isNumber picks which of the two values is written.
void addDetail(Finding& finding, const char* name, const std::string& text) {
    finding.details.push_back(Detail{name, text, 0, false});
}

void addDetail(Finding& finding, const char* name, int64_t number) {
    finding.details.push_back(Detail{name, std::string(), number, true});
}

// Joins a high surrogate and a following low surrogate into one code point, and replaces any lone
// surrogate with U+FFFD.
std::string toUtf8(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i then
            // skips the low unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string toUtf8(const std::u16string& text) {
    return toUtf8(text.data(), text.size());
}

// Code points from 0x10000 to 0x10FFFF are first split into a surrogate pair, for example 0x1F600
// into 0xD83D 0xDE00. Every other value becomes one unit, so a 16-bit wchar_t string, already
// UTF-16, passes through unchanged.
std::string toUtf8(const std::wstring& text) {
    std::u16string units;
    for (wchar_t c : text) {
        const uint32_t value = static_cast<uint32_t>(c);
        if (value >= 0x10000 && value <= 0x10FFFF) {
            units += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(value);
        }
    }
    return toUtf8(units);
}

// The lead byte sets how many continuation bytes follow and keeps only its payload bits. A byte
// from 0x80 to 0xC1 becomes U+FFFD on its own.
std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        size_t extra = 0;
        if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            c &= 0x07;
        } else if (c >= 0xE0) {
            extra = 2;
            c &= 0x0F;
        } else if (c >= 0xC2 && c < 0xE0) {
            extra = 1;
            c &= 0x1F;
        } else if (c >= 0x80) {
            extra = 0;
            c = 0xFFFD;
        }
        // The sequence must fit inside the text, and every continuation byte must look like
        // 10xxxxxx. Otherwise one U+FFFD is written, only the lead byte is consumed, and the
        // following bytes are read again as leads.
        bool good = i + extra < n || extra == 0;
        for (size_t k = 1; good && k <= extra; ++k)
            good = (p[i + k] & 0xC0) == 0x80;
        if (!good) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Example: 0xC3 0xA9 keeps 0x03 from the lead, then (0x03 << 6) | 0x29 gives 0xE9.
        for (size_t k = 1; k <= extra; ++k)
            c = (c << 6) | (p[i + k] & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Each byte up to the terminating NUL is taken as the code point of the same value.
std::string latin1ToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        appendUtf8(out, *p);
    return out;
}

// Adds the quotes without escaping, so a quote inside the text is printed as is.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

namespace {

// The balls by status, in the summary's order.
struct StatusCount {
    // status is matched against BallSummary::status by exact text. one and many are the singular
    // and plural words in ballSummary, and json is the key of the count in printJson's summary
    // object.
    const char* status;
    const char* one;
    const char* many;
    const char* json;
};
// A ball whose status matches no row is left out of every count here, though it still counts in
// the ball total.
const StatusCount Statuses[] = {
    {"ready", "ready", "ready", "ready"},
    {"grey preview", "grey preview", "grey previews", "greyPreviews"},
    {"missing folder", "missing folder", "missing folders", "missingFolders"},
    {"missing model", "missing ball.bin", "missing ball.bin", "missingModels"},
    {"empty model", "empty ball.bin", "empty ball.bin", "emptyModels"},
};

int32_t countStatus(const CheckReport& report, const char* status) {
    int32_t n = 0;
    for (const BallSummary& ball : report.balls)
        n += ball.status == status;
    return n;
}

}  // namespace

// For three balls with a read catalogue, two ready and one with a grey preview, this gives "3
// balls: 2 ready, 1 grey preview". Statuses with no balls are left out.
std::string ballSummary(const CheckReport& report) {
    std::string parts;
    for (const StatusCount& s : Statuses) {
        const int32_t n = countStatus(report, s.status);
        if (n > 0)
            parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? s.one : s.many);
    }
    const size_t count = report.balls.size();
    // The ball total is the number of summaries; ballCount only chooses this wording.
    if (report.ballCount > 0)
        return std::to_string(count) + (count == 1 ? " ball: " : " balls: ") + parts;
    // Without a catalogue, the wording names presumedCount and shows presumedFrom in brackets.
    // With neither, the counts are not shown at all.
    if (report.presumedCount > 0) {
        return "no balls offered, since map.txt gives the module no catalogue; as if it held " +
               std::to_string(report.presumedCount) + " (" + report.presumedFrom + "): " + parts;
    }
    return "no balls offered: map.txt gives the module no catalogue";
}

// Returns the highest severity present: 2 for any error, 1 for warnings only, otherwise 0. Notes
// never raise it, and the status < 1 test keeps a 2 from being lowered.
int32_t exitStatus(const CheckReport& report) {
    int32_t status = 0;
    for (const Finding& finding : report.findings) {
        if (finding.severity == SeverityError)
            status = 2;
        else if (finding.severity == SeverityWarning && status < 1)
            status = 1;
    }
    return status;
}

void printText(const CheckReport& report, bool withLog, FILE* out) {
    fprintf(out, "quindral-check: %s\n", report.folder.c_str());
    // The catalogue line appears when the catalogue was read or a presumed count exists. The
    // bracketed note is added only when ballCount is not positive.
    if (report.catalogueRead || report.presumedCount > 0) {
        const std::string presumed = report.ballCount <= 0 && report.presumedCount > 0
                                         ? " (checked as if it held " + std::to_string(report.presumedCount) + ")"
                                         : std::string();
        fprintf(out, "catalogue: %d ball%s%s, previews %d x %d\n", report.ballCount, report.ballCount == 1 ? "" : "s",
                presumed.c_str(), report.previewWidth, report.previewHeight);
    }
    int32_t counts[3] = {0, 0, 0};
    for (const Finding& finding : report.findings) {
        // counts is indexed by the severity value; the closing line reads index 2 as errors, 1 as
        // warnings and 0 as notes.
        ++counts[finding.severity];
        std::string where = finding.file;
        if (finding.line > 0)
            where += ":" + std::to_string(finding.line);
        std::string ball;
        // RandomEntry is tested first; any other negative value gives no ball prefix.
        if (finding.ball == RandomEntry)
            ball = "random entry: ";
        else if (finding.ball >= 0)
            ball = "ball " + std::to_string(finding.ball) + ": ";
        fprintf(out, "%s: %s: %s%s [%s]\n", where.c_str(), severityName(finding.severity), ball.c_str(),
                finding.message.c_str(), finding.kind.c_str());
    }
    // The table of balls, with its random-entry row, appears only when there is at least one ball
    // summary.
    if (!report.balls.empty()) {
        fprintf(out, "what the game gets:\n");
        for (const BallSummary& ball : report.balls) {
            fprintf(out, "  ball %d  folder %s  model %s  preview %s  name %s\n", ball.number,
                    quoted(ball.folder).c_str(), ball.model ? "ball.bin" : "(the game's own ball)",
                    ball.preview.c_str(), quoted(ball.hasDisplayName ? ball.displayName : ball.listName).c_str());
        }
        fprintf(out, "  random entry  preview %s\n", report.random.preview.c_str());
    }
    if (withLog) {
        fprintf(out, "the module's log:\n");
        for (const std::string& line : report.log)
            fprintf(out, "  log | %s\n", line.c_str());
    }
    fprintf(out, "%s; %d error%s, %d warning%s, %d note%s\n", ballSummary(report).c_str(), counts[2],
            counts[2] == 1 ? "" : "s", counts[1], counts[1] == 1 ? "" : "s", counts[0], counts[0] == 1 ? "" : "s");
}

void printJson(const CheckReport& report, FILE* out) {
    // The counts come first because the header carries them before the findings are written.
    int32_t counts[3] = {0, 0, 0};
    for (const Finding& finding : report.findings)
        ++counts[finding.severity];
    fprintf(out, "{\n  \"folder\": %s,\n  \"loaderDir\": %s,\n", jsonString(report.folder).c_str(),
            jsonString(report.loaderDir).c_str());
    // status is the same value runCheck returns, taken from exitStatus.
    fprintf(out, "  \"status\": %d,\n  \"errors\": %d,\n  \"warnings\": %d,\n  \"notes\": %d,\n", exitStatus(report),
            counts[2], counts[1], counts[0]);
    fprintf(out,
            "  \"catalogue\": {\"read\": %s, \"ballCount\": %d, \"presumedBallCount\": %d, \"previewWidth\": %d, "
            "\"previewHeight\": %d},\n",
            report.catalogueRead ? "true" : "false", report.ballCount, report.presumedCount, report.previewWidth,
            report.previewHeight);
    fprintf(out, "  \"summary\": {\"text\": %s, \"balls\": %d", jsonString(ballSummary(report)).c_str(),
            static_cast<int32_t>(report.balls.size()));
    for (const StatusCount& s : Statuses)
        fprintf(out, ", \"%s\": %d", s.json, countStatus(report, s.status));
    fprintf(out, "},\n");
    fprintf(out, "  \"findings\": [");
    // Each element is preceded by a comma except the first. The closing bracket gets its own
    // indented line only when the array is non-empty, so an empty list prints as [].
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& f = report.findings[i];
        fprintf(out,
                "%s\n    {\"severity\": \"%s\", \"kind\": %s, \"file\": %s, \"line\": %s, \"ball\": %s, \"cause\": %s, "
                "\"message\": %s",
                i == 0 ? "" : ",", severityName(f.severity), jsonString(f.kind).c_str(), jsonString(f.file).c_str(),
                f.line > 0 ? std::to_string(f.line).c_str() : "null", ballJson(f.ball).c_str(),
                f.cause ? "true" : "false", jsonString(f.message).c_str());
        for (const Detail& detail : f.details) {
            fprintf(out, ", %s: %s", jsonString(detail.name).c_str(),
                    detail.isNumber ? std::to_string(detail.number).c_str() : jsonString(detail.text).c_str());
        }
        fprintf(out, "}");
    }
    fprintf(out, "%s],\n  \"balls\": [", report.findings.empty() ? "" : "\n  ");
    for (size_t i = 0; i < report.balls.size(); ++i) {
        fprintf(out, "%s\n", i == 0 ? "" : ",");
        printBallJson(report.balls[i], false, out);
    }
    // The random entry is appended as the last element, and only when there are ball summaries.
    // The balls array always closes on its own line.
    if (!report.balls.empty()) {
        fprintf(out, "%s\n", report.balls.empty() ? "" : ",");
        printBallJson(report.random, true, out);
    }
    fprintf(out, "\n  ],\n  \"log\": [");
    for (size_t i = 0; i < report.log.size(); ++i)
        fprintf(out, "%s\n    %s", i == 0 ? "" : ",", jsonString(report.log[i]).c_str());
    fprintf(out, "%s]\n}\n", report.log.empty() ? "" : "\n  ");
}
