#pragma once
// Routines that move pages between image files, documents and document
// folders: insert one page or every page of an image file into a document,
// delete a document folder, move a range of pages into a new document.
// None saves the document passed in (the caller calls SaveDocument);
// SplitDocument saves the new document it makes. Each traps its own errors
// and logs them (source "DocumentHelper", or the application title for
// DeleteDocumentEx).
#include "foundation/document/document.h"
#include "platform/imaging/image_control.h"

#include <QString>

namespace kavo {

// Saves page `sourcePage` of `source` as a new page file of doc and adds it
// before page `position` (-1 appends). Boxes "插入页失败-保存失败!" and
// "插入页失败！" on failure.
bool InsertPageToDocument(imaging::ImageControl& img, const QString& source, Document& doc, int position,
                          int sourcePage);
// Every page of `source`, in the file's order, before page `position` (-1
// appends). The first failure stops; pages inserted before it stay.
bool InsertAllPageToDocument(imaging::ImageControl& img2, imaging::ImageControl& img, const QString& source,
                             Document& doc, int position);
// Deletes the document's folder with everything in it; False, silently,
// when there is none.
bool DeleteDocumentEx(const QString& docName);
// Moves pages first..last of src into the document newName: copies the page
// files, writes the new Doc.dat, and only then deletes the source files.
// src is not changed (the caller removes the pages and saves it). On failure
// nothing of src is touched and only what this call made is removed.
bool SplitDocument(const Document& src, const QString& newName, int first, int last);

}  // namespace kavo
