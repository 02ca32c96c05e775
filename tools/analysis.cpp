// qz_analysis: what recorded sittings say about the items, the scores and the examinees.
//
//   qz_analysis COMMAND [OPTION...] RECORD...
//
// Commands: summary (text), items, distractors, persons, scores, dif, norms (CSV tables), and
// report items|group|examinee (a folder of HTML, CSV and, with --pdf, PDF). The sample is
// the first complete sitting of each examinee, narrowed by the filters. Every record is
// checked first; nothing is written when one is not a record of ours (status 1), and a
// wrong command line is status 2.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "analysis/report.h"
#include "records.h"

// Turns a command line into one sample of sittings and one result drawn from it. main has parse
// fill the options, reads the records, and reduces them to a sample that the later steps share
// read-only. norms is built from that sample alone, while the other commands go through one
// analysis_set. The table and text commands build a string that emit sends to a file or the
// standard output; report writes a folder of its own, and its return value is the exit status.
extern char **environ;

namespace {

const char usage[] =
    "usage: qz_analysis COMMAND [OPTION...] RECORD...\n"
    "commands:\n"
    "  summary                      the sample, reliability, Rasch, flags (text)\n"
    "  items | distractors | persons | scores   tables as CSV\n"
    "  dif --ref GROUP --focal GROUP            Mantel-Haenszel screening (CSV)\n"
    "  norms --version TEXT [--bands B]         a norm table by age bands (CSV)\n"
    "  report items|group|examinee --out DIR [--norms FILE] [--of GROUP] [--id ID] [--pdf]\n"
    "filters: --from YYYY-MM-DD --to YYYY-MM-DD --group G (again for more)\n"
    "         --age-min YEARS --age-max YEARS --unfinished\n"
    "output:  -o FILE (else the standard output)\n"
    "bands:   years, upper bound exclusive: 6-6.5,6.5-7,17-20,60-\n";

// An empty string stands for an option that was not given; main and report test for that, so no
// separate flags are kept.
struct options {
    std::string command, kind, out, ref, focal, version, bands, norms, of, id, output;
    bool pdf = false;
    sample_filter filter;
    std::vector<std::string> files;
};

// Converts years to the nearest whole month: "6.5" gives 78. On failure months keeps its old
// value.
bool years_option(const char *text, int &months)
{
    char *end;
    double y = strtod(text, &end);
    // Written as a negated range so that "nan", which strtod accepts, fails too; y < 0 || y > 150
    // would let it through.
    if (*end || !(y >= 0 && y <= 150))
        return false;
    months = int(lround(y * 12));
    return true;
}

// Checks the form of each argument and that at least one record file is named; what a command
// needs beyond that is left to main and report. Options and files may come in any order after the
// command, and after the kind for report.
bool parse(int argc, char **argv, options &o)
{
    if (argc < 2)
        return false;
    o.command = argv[1];
    int i = 2;
    if (o.command == "report") {
        if (argc < 3)
            return false;
        o.kind = argv[i++];
        if (o.kind != "items" && o.kind != "group" && o.kind != "examinee")
            return false;
    }
    // The pointers lead into o, so storing a value through the map sets the option itself. A
    // repeated option keeps its last value.
    std::map<std::string, std::string *> text = {
        {"--out", &o.out},         {"--ref", &o.ref},     {"--focal", &o.focal},
        {"--version", &o.version}, {"--bands", &o.bands}, {"--norms", &o.norms},
        {"--of", &o.of},           {"--id", &o.id},       {"-o", &o.output}};
    for (; i < argc; i++) {
        std::string a = argv[i];
        // Moves i on to the value, so the loop's own i++ then steps past it. The value is taken as
        // it stands, even when it begins with "-".
        auto value = [&](std::string &v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string years;
        if (a == "--from" || a == "--to") {
            if (!value(a == "--from" ? o.filter.from : o.filter.to))
                return false;
            std::string d = a == "--from" ? o.filter.from : o.filter.to;
            // A date is zero months away from itself, so any other result means that the text was
            // not taken as a date.
            if (age_months(d, d) != 0)
                return false;
        } else if (a == "--group") {
            std::string g;
            if (!value(g))
                return false;
            o.filter.groups.push_back(g);
        } else if (a == "--age-min" || a == "--age-max") {
            int &months = a == "--age-min" ? o.filter.age_min : o.filter.age_max;
            if (!value(years) || !years_option(years.c_str(), months))
                return false;
        } else if (a == "--unfinished") {
            o.filter.unfinished = true;
        } else if (a == "--pdf") {
            o.pdf = true;
        } else if (text.count(a)) {
            if (!value(*text[a]))
                return false;
        } else if (a.compare(0, 1, "-") == 0) {
            // Comes after the known options, so a misspelt one is an error and not the name of a
            // record file.
            return false;
        } else {
            o.files.push_back(a);
        }
    }
    return !o.files.empty();
}

// ok tells whether the file could be read. An empty file sets the failure bit of t, not of f, so
// it counts as read and gives "".
std::string read_whole(const std::string &path, bool &ok)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream t;
    t << f.rdbuf();
    ok = bool(f);
    return t.str();
}

bool write_whole(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // as well: buffered data may fail to reach the disk only at this point.
    return fclose(f) == 0 && ok;
}

// With -o nothing goes to the standard output. The result becomes the exit status in main, hence
// the fflush, which brings out a write error while it can still be reported.
bool emit(const options &o, const std::string &text)
{
    if (!o.output.empty()) {
        if (write_whole(o.output, text))
            return true;
        fprintf(stderr, "qz_analysis: cannot write %s\n", o.output.c_str());
        return false;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    return fflush(stdout) == 0;
}

// The CSV files that the item report makes, by name.
std::string report_part(const analysis_set &a, const char *name)
{
    // Builds the whole item report and keeps one file of it, so a table printed by a command has
    // the same content as the one in the report folder. An unknown name gives "".
    for (const report_file &f : items_report(a))
        if (f.name == name)
            return f.content;
    return "";
}

std::string summary(const analysis_set &a)
{
    const sample &s = a.s;
    std::string t;
    t += "Записей: " + std::to_string(s.n_records) + "; в выборке: " +
         std::to_string(s.rows.size()) + " (" + s.filters + "); не вошли: " +
         std::to_string(s.n_unfinished) + " незаконченных, " + std::to_string(s.n_repeat) +
         " повторных, " + std::to_string(s.n_other_items) + " другого набора или ключа, " +
         std::to_string(s.n_filtered) + " вне отбора.\n";
    const reliability &r = a.items.rel;
    // The reliability and Rasch parts each carry their own ok; when one could not be computed, its
    // reason is printed in its place and the rest of the summary still follows.
    if (r.ok)
        t += "KR-20 = " + ru_number(r.kr20, 3) + " (95 % ДИ " + ru_number(r.lo, 3) + "–" +
             ru_number(r.hi, 3) + "), СОИ = " + ru_number(r.sem, 2) + ", среднее " +
             ru_number(r.mean, 1) + " ± " + ru_number(r.sd, 1) + " (N = " + std::to_string(r.n) +
             ")\n";
    else
        t += "Надёжность: " + r.why + " (N = " + std::to_string(r.n) + ")\n";
    if (a.rasch.ok) {
        t += "Раш: N = " + std::to_string(a.rasch.n) + " (и " + std::to_string(a.rasch.n_extreme) +
             " с крайними суммами), надёжность разделения " + ru_number(a.rasch.separation, 3);
        if (a.rasch.lr.ok)
            t += ", тест Андерсена χ² = " + ru_number(a.rasch.lr.lr, 1) + ", df = " +
                 std::to_string(a.rasch.lr.df) + ", p = " + ru_number(a.rasch.lr.p, 3);
        t += a.rasch.warn ? " (выборка меньше 300: оценки неточны)\n" : "\n";
    } else {
        t += "Раш: " + a.rasch.why + " (N = " + std::to_string(a.rasch.n) + ")\n";
    }
    int flagged = 0, items_flagged = 0;
    // A sitting counts once however many flags it has: one both rushed and misfitting adds 1.
    // Items are counted the same way, but one without valid statistics is left out.
    for (const sitting_flags &f : a.valid.rows)
        flagged += f.low_effort || f.run || f.rushed || f.misfit || f.profile;
    for (const item_stat &it : a.items.items)
        items_flagged += it.ok && (it.hard || it.easy || it.weak || it.rival || it.idle);
    t += "Заданий с замечаниями: " + std::to_string(items_flagged) + " из " +
         std::to_string(item_count) + "; протоколов с признаками недостоверности: " +
         std::to_string(flagged) + " из " + std::to_string(s.rows.size()) + "\n";
    return t;
}

// One row per sitting of the sample. The Rasch measures and the validity flags are matched to the
// sittings by index, so both vectors must run parallel to a.s.rows, even when the Rasch model
// failed, since p is bound before rasch.ok is tested.
std::string persons(const analysis_set &a)
{
    std::vector<std::vector<std::string>> rows = {
        {"id", "group", "age_months", "day", "done", "total", "A", "B", "C", "D", "E", "theta",
         "theta_se", "outfit_z", "effort", "longest_run", "total_s", "flags"}};
    for (size_t v = 0; v < a.s.rows.size(); v++) {
        const sample_row &r = a.s.rows[v];
        const person_measure &p = a.rasch.persons[v];
        const sitting_flags &f = a.valid.rows[v];
        // A negative age means that it is not known.
        std::vector<std::string> row = {r.id, csv_text(r.group),
                                        r.age < 0 ? "NA" : std::to_string(r.age), r.day,
                                        r.done ? "1" : "0", std::to_string(r.total)};
        // The header names five series, A to E; series_count has to agree with it or the later
        // columns shift.
        for (int16_t q = 0; q < series_count; q++)
            row.push_back(std::to_string(r.series[q]));
        // A standard error of zero or less marks a person without a usable measure, so theta and
        // its error become NA together.
        bool m = a.rasch.ok && p.se > 0;
        row.push_back(m ? dot_number(p.theta, 4) : "NA");
        row.push_back(m ? dot_number(p.se, 4) : "NA");
        row.push_back(a.rasch.ok && p.fit ? dot_number(p.outfit_z, 4) : "NA");
        row.push_back(dot_number(f.effort, 4));
        row.push_back(std::to_string(f.longest_run));
        row.push_back(dot_number(f.total_s, 1));
        // Each flag adds a word and a space, and the last space is cut off: "effort run " becomes
        // "effort run". The test for empty is needed because pop_back on an empty string is
        // undefined.
        std::string flags = std::string(f.low_effort ? "effort " : "") + (f.run ? "run " : "") +
                            (f.rushed ? "rushed " : "") + (f.misfit ? "misfit " : "") +
                            (f.profile ? "profile " : "");
        if (!flags.empty())
            flags.pop_back();
        row.push_back(flags);
        rows.push_back(row);
    }
    return csv_table(rows);
}

// Marks the two groups in vectors parallel to the sample's rows; a sitting of neither group has 0
// in both. When the screening cannot be done, the reason goes to the standard error and ok tells
// the caller not to output the empty text.
std::string dif_table(const analysis_set &a, const options &o, bool &ok)
{
    std::vector<uint8_t> ref, focal;
    for (const sample_row &r : a.s.rows) {
        ref.push_back(r.group == o.ref);
        focal.push_back(r.group == o.focal);
    }
    dif_result d = screen_dif(a.s, ref, focal);
    ok = d.ok;
    if (!d.ok) {
        fprintf(stderr, "qz_analysis: %s (N = %d and %d)\n", d.why.c_str(), d.n_ref, d.n_focal);
        return "";
    }
    std::vector<std::vector<std::string>> rows = {{"item", "n_ref", "n_focal", "strata",
                                                   "alpha_mh", "chi2", "p", "d_dif", "se",
                                                   "category"}};
    for (int16_t i = 0; i < item_count; i++) {
        // An item that could not be tested keeps its row and its counts, with NA for the
        // statistics, so the table has item_count rows whatever the data.
        const dif_item &it = d.items[size_t(i)];
        rows.push_back({item_name(i), std::to_string(it.n_ref), std::to_string(it.n_focal),
                        std::to_string(it.strata), it.ok ? dot_number(it.alpha, 4) : "NA",
                        it.ok ? dot_number(it.chi2, 4) : "NA", it.ok ? dot_number(it.p, 4) : "NA",
                        it.ok ? dot_number(it.d, 4) : "NA", it.ok ? dot_number(it.se, 4) : "NA",
                        it.ok ? std::string(1, it.category) : "NA"});
    }
    return csv_table(rows);
}

// Prints the report's page to PDF with headless Chromium, within a minute.
bool print_pdf(const std::string &dir)
{
    // An array and not a pointer to a literal, because mkdtemp writes the directory's name over
    // the X's. The browser gets this new profile, apart from the user's own.
    char profile[] = "/tmp/qz_analysis_XXXXXX";
    if (!mkdtemp(profile))
        return false;
    char *real = realpath(dir.c_str(), nullptr);
    if (!real)
        return false;
    std::string page = std::string("file://") + real + "/report.html";
    std::string pdf = std::string("--print-to-pdf=") + real + "/report.pdf";
    free(real);
    std::string data = std::string("--user-data-dir=") + profile;
    std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu",
                                     "--no-pdf-header-footer", "--no-first-run", data, pdf, page};
    // Chromium will not start as root with its sandbox on. The option goes in after args[0], which
    // must stay the program's name.
    if (geteuid() == 0)
        args.insert(args.begin() + 1, "--no-sandbox");
    // These pointers lead into the strings of args, so args must not change from here on; that is
    // why the option for root is inserted before.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawnp returns an error number, not -1, so 0 is the one sign of success.
    bool ok = posix_spawnp(&pid, "chromium", &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    int status = 1;
    // Polls every tenth of a second, and 600 waits make the minute. A browser still running then
    // is killed and waited for once more, so that it does not stay behind as a zombie. If the
    // spawn failed, the loop is not entered.
    for (int waited = 0; ok; waited++) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (waited >= 600) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ok = false;
            break;
        }
        struct timespec tenth = {0, 100000000};
        nanosleep(&tenth, nullptr);
    }
    // Removed only after the browser has ended or been killed, as it writes to the profile while
    // it runs. No shell is involved, and a failure here does not change the result.
    std::string rm = std::string(profile);
    pid_t cleaner;
    char *rm_argv[] = {const_cast<char *>("rm"), const_cast<char *>("-rf"), &rm[0], nullptr};
    if (posix_spawnp(&cleaner, "rm", nullptr, nullptr, rm_argv, environ) == 0)
        waitpid(cleaner, nullptr, 0);
    struct stat st;
    // ok comes first because status means something only for a browser that ended by itself. An
    // exit status of 0 is not enough: the PDF must also exist and not be empty.
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           stat((dir + "/report.pdf").c_str(), &st) == 0 && st.st_size > 0;
}

// Returns the exit status. The norms are checked and all pages built in memory before the folder
// is made, so an error up to then leaves nothing on the disk.
int report(const analysis_set &a, const options &o)
{
    if (o.out.empty()) {
        fputs(usage, stderr);
        return 2;
    }
    norm_table norms;
    bool have_norms = !o.norms.empty();
    if (have_norms) {
        bool ok;
        std::string text = read_whole(o.norms, ok);
        std::string wrong = ok ? norms_from_csv(text, norms) : "cannot read it";
        if (!wrong.empty()) {
            fprintf(stderr, "qz_analysis: %s: %s\n", o.norms.c_str(), wrong.c_str());
            return 1;
        }
        // Norms apply only to sittings scored with the same key on the same items. A table that
        // names no item set is accepted on its key alone.
        if (norms.key != a.s.key || (!norms.items.empty() && norms.items != a.s.items)) {
            fprintf(stderr, "qz_analysis: %s: a norm table of another item set or key\n",
                    o.norms.c_str());
            return 1;
        }
    }
    std::vector<report_file> files;
    if (o.kind == "items") {
        files = items_report(a);
    } else if (o.kind == "group") {
        files = group_report(a, o.of, have_norms ? &norms : nullptr);
    } else {
        // The search ends with v at the size of the sample when no id matches. Otherwise v is the
        // index by which examinee_report finds the sitting.
        size_t v = 0;
        while (v < a.s.rows.size() && a.s.rows[v].id != o.id)
            v++;
        if (v == a.s.rows.size()) {
            fprintf(stderr, "qz_analysis: no sitting %s in the sample (--id: a record's id "
                            "among the first complete sittings that the filters keep)\n",
                    o.id.c_str());
            return 1;
        }
        files = examinee_report(a, v, have_norms ? &norms : nullptr);
    }
    // A folder that is already there is used again, and files of the same names are overwritten.
    // The mode 0700 keeps a new folder to its owner.
    if (mkdir(o.out.c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "qz_analysis: cannot make %s\n", o.out.c_str());
        return 1;
    }
    for (const report_file &f : files)
        if (!write_whole(o.out + "/" + f.name, f.content)) {
            fprintf(stderr, "qz_analysis: cannot write %s/%s\n", o.out.c_str(), f.name.c_str());
            return 1;
        }
    // Has to come after the files are written, since the browser prints the report.html in the
    // folder.
    if (o.pdf && !print_pdf(o.out)) {
        fprintf(stderr, "qz_analysis: could not print %s/report.pdf with chromium\n",
                o.out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    options o;
    if (!parse(argc, argv, o)) {
        fputs(usage, stderr);
        return 2;
    }
    static const char *const commands[] = {"summary", "items", "distractors", "persons",
                                           "scores", "dif", "norms", "report"};
    bool known = false;
    for (const char *c : commands)
        known = known || o.command == c;
    // The default bands stay unless norms is given --bands; parse_bands runs within the condition
    // below and fills bands as it checks the text.
    std::vector<age_band> bands = default_bands();
    if (!known || (o.command == "dif" && (o.ref.empty() || o.focal.empty())) ||
        (o.command == "norms" && (o.version.empty() ||
                                  (!o.bands.empty() && !parse_bands(o.bands, bands))))) {
        fputs(usage, stderr);
        return 2;
    }
    std::vector<sitting> records;
    if (!read_records("qz_analysis", o.files, records))
        return 1;
    sample s = select_sample(records, o.filter);
    // Swapping with an empty temporary frees the storage, which clear() would keep.
    std::vector<sitting>().swap(records);   // the sample holds what the rest needs of them
    if (o.command == "norms")
        return emit(o, norms_csv(build_norms(s, bands, o.version))) ? 0 : 1;
    analysis_set a = analyse(s);
    if (o.command == "report")
        return report(a, o);
    if (o.command == "dif") {
        bool ok;
        std::string t = dif_table(a, o, ok);
        // emit is not reached when the screening failed, so an existing -o file is left as it was.
        return ok && emit(o, t) ? 0 : 1;
    }
    // The command is known and norms, report and dif have returned, so the last branch is persons.
    // A command added to the list above without a branch here would also end up there.
    std::string text = o.command == "summary"       ? summary(a)
                       : o.command == "items"       ? report_part(a, "items.csv")
                       : o.command == "distractors" ? report_part(a, "distractors.csv")
                       : o.command == "scores"      ? report_part(a, "scores.csv")
                                                    : persons(a);
    return emit(o, text) ? 0 : 1;
}
