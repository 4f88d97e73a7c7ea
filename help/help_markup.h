// The markup the help topics are written in, and the one-time build of the topic records from it.
//
// A topic's markup is a text of lines; each line is one block, and a line starting with two spaces continues the
// block above (joined with one space), so the prose keeps to the source's line length. Empty lines are skipped.
//
//   # Heading {#anchor @context}     heading (kind 0); the braces are optional: "#name" the anchor, "@name" a context
//   ## Subheading {#anchor}          subheading (kind 1)
//   * text    ** text    3. text     bullet, second-level bullet, numbered item (the number as written)
//   > text                           indented paragraph
//   ~ text                           preformatted line, taken as it stands (no spans)
//   table 9 12                       widths of the following table's columns but the last (in body font sizes)
//   |= cell | cell                   table header row
//   | cell | cell                    table row
//   anything else                    paragraph
//
// A block may start with a platform tag: "[linux] " or "[windows] " shows it only there (default: everywhere).
// Spans inside text: {b:strong} {i:emphasis} {c:code} {k:key} {k:key|macOS form} {l:text|#target} and "{{" for a
// brace; table cells are separated by " | " outside braces.
//
// A mistake in the markup (an unknown span letter, a missing "}", an attribute that is neither "#" nor "@", a row
// without a table line) is recorded rather than fatal: colecohelp_content_errors lists them, and the tests require
// that list to be empty, so a slip in the prose fails the build's tests rather than showing garbled help.
#pragma once

#include <string>

#include "help/help.h"

struct colecohelp_topic_source {
    const char* id;
    const char* title;
    const char* context;  // or null
    const char* markup;
};

// The 13 topics, built from their markup on the first call (thread-safe) and constant afterwards.
const colecohelp_topic* colecohelp_content_topics();
// Every markup mistake found while building, one line each ("" when none).
const char* colecohelp_content_errors();

// Builds one topic from markup into storage that lives as long as the process; for the tests' fixtures too.
// Mistakes are appended to *errors (one line each, prefixed with the topic id).
colecohelp_topic colecohelp_markup_build(const colecohelp_topic_source& source, std::string* errors);

// The topic sources, one function per content file, each giving its topics in the order of the topic list.
int colecohelp_content_start(const colecohelp_topic_source** sources);    // topics 0-3
int colecohelp_content_machine(const colecohelp_topic_source** sources);  // topics 4-6
int colecohelp_content_korvane(const colecohelp_topic_source** sources);  // topics 7-8
int colecohelp_content_tools(const colecohelp_topic_source** sources);    // topics 9-12
