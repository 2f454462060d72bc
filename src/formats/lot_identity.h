// What a lot is, for every program that reads or writes the station's files:
// the station names a lot's files by it, sumprint and linereport group lots
// by it. Plain C++ with no dependencies, so the tools link it as it is.
#pragma once

// The longest lot number the login form takes.
constexpr int kLotTextMax = 16;
// A stem is at most three bytes a character (%XX) and its NUL.
constexpr int kLotStemBytes = 3 * kLotTextMax + 1;

// The name of the lot's files in .\tmp\, less ".bak". The rules of a DOS
// name: blanks before and after the text are dropped (inner ones kept), and
// a character that would move the path (\ / : and control bytes), and % itself,
// is written %XX, one to one. The blank lot is "lastfile"; a typed lot that
// would be that name has its first letter written %4C, so no typed lot
// reaches the blank lot's file. The letters keep the case typed, so the files
// of older lots keep their names; they are found whatever their case.
// Reads at most kLotTextMax bytes of lotNumber.
void LotFileStem(const char* lotNumber, char stem[kLotStemBytes]);

// The lot's identity: its stem in upper case, since DOS names ignore case.
// Two lot numbers are one lot exactly when their identities are equal; the
// blank lot's identity is "LASTFILE", which no typed lot has.
void LotIdentity(const char* lotNumber, char identity[kLotStemBytes]);
