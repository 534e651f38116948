#pragma once
// The run file of a scan run: the pages a run has stored so far and that its
// Doc.dat does not list yet. A run writes Doc.dat once, when it ends; should
// the program be killed before that, the run file lets the next opening of
// the document find the run's pages and offer them back in scan order.
//
// The file is "Doc.scan.<first page name>" in the document folder: one line
// for the run ("new", "append" or "insert <position>"), then one page name a
// line, each written before its page file (which appears whole under its name
// or not at all), so a page file of the run is never missing from it. The run
// holds a lock on the file while it runs; a file nobody holds belongs to a run
// that did not end. A run that saves its Doc.dat removes the file.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kavo {

class ScanJournal {
public:
    ScanJournal() = default;
    ~ScanJournal();  // a file still open is left for the next opening (abandon)
    ScanJournal(const ScanJournal&) = delete;
    ScanJournal& operator=(const ScanJournal&) = delete;

    // A run into docName begins: scaningType 1 new document, 2 append, 3
    // insert before insertPosition. The file is made with the first page.
    void begin(const QString& docName, int scaningType, int insertPosition);
    // Lists a page of the run before its file is written. A file that cannot
    // be written is logged once; the run goes on.
    void add(const QString& pageName);
    // Doc.dat lists the run's pages now: the file goes.
    void finish();
    // The run ended without its Doc.dat: the file stays for the next opening.
    void abandon();

private:
    void close();
    QString docName_, header_, path_;
    int fd_ = -1;
    bool failed_ = false;
};

// The runs of a document that ended without their Doc.dat, found when it is
// opened. Holds their files' locks while it lives.
class InterruptedScans {
public:
    // Nothing (null) when the document has no run file, or a run still holds one.
    static std::unique_ptr<InterruptedScans> find(const QString& docName);
    ~InterruptedScans();
    InterruptedScans(const InterruptedScans&) = delete;
    InterruptedScans& operator=(const InterruptedScans&) = delete;

    // The pages to give back, in scan order: the listed names whose page file
    // is there and that Doc.dat does not list yet.
    int pageCount() const;
    // Adds the pages where their runs put them (appended, or inserted before
    // the page the insert run started at) and saves Doc.dat; the run files then
    // go. False when Doc.dat cannot be read or written: everything stays.
    bool restore();
    // Removes the run files; the page files stay where they are.
    void discard();

private:
    struct Run {
        QString path;
        int fd = -1;
        bool insert = false;
        int insertPosition = 0;
        QStringList pages;
    };
    InterruptedScans() = default;
    QString docName_;
    std::vector<Run> runs_;
};

}  // namespace kavo
