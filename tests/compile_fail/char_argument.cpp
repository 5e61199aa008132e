// expect: a character is not an argument
#include "varn/varn.h"

void misuse(const varn::sql::DB& db) { (void)db.exec("select ?", {'a'}); }
