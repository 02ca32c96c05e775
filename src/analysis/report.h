// The reports, in Russian: printable HTML (a print style sheet; the PDF is the same page
// printed), each figure also as CSV beside it, and for the item analysis the data set and an
// R script that reproduces the figures with psych and eRm.
#ifndef QZ_REPORT_H
#define QZ_REPORT_H

#include <string>
#include <vector>

#include "analysis.h"

struct report_file {
    std::string name;       // a plain file name: report.html, items.csv, ...
    std::string content;
};

// Everything the reports are made from, computed once for a sample.
struct analysis_set {
    sample s;
    item_analysis items;
    rasch_result rasch;
    validity valid;
};

analysis_set analyse(sample s);

// Each report's page links the files beside it by their names, after `links` (a server
// gives the address that serves them).

// The item analysis: the item table with its flags, reliability, the logit map.
std::vector<report_file> items_report(const analysis_set &a, const std::string &links = "");

// One group of the sample ("" for all): its examinees with scores, percentiles and flags,
// and the distribution of totals. `norms` may be null.
std::vector<report_file> group_report(const analysis_set &a, const std::string &group,
                                      const norm_table *norms, const std::string &links = "");

// One examinee, a row of the sample: `norms` may be null (then no percentiles are given).
std::vector<report_file> examinee_report(const analysis_set &a, size_t row,
                                         const norm_table *norms,
                                         const std::string &links = "");

// A report asked for by its kind ("items", "group", "examinee") and `who` (the group, or a
// record's id or an examinee's name), with a norm table built from the sample as `version`
// when that is given: "" or what is wrong, in Russian.
std::string asked_report(const analysis_set &a, const std::string &kind, const std::string &who,
                         const std::string &version, const std::vector<age_band> &bands,
                         const std::string &links, std::vector<report_file> &files);

// Where a raw score stands in a norm table for an age: the band, and the row, or null when
// the table has no band offered for that age.
const norm_band *offered_band(const norm_table &t, int months);

// Text made safe inside HTML.
std::string html_text(const std::string &t);

#endif
