// The keys of CREATE TABLE as this dialect has them, where SQLite differs.
//
// Primary key columns refuse NULL: SQLite lets a primary key column other than INTEGER hold
// NULL, so such columns get NOT NULL.
//
// Identity columns: `ID INT IDENTITY(1,1)`, `ID BIGINT GENERATED [ALWAYS | BY
// DEFAULT] AS IDENTITY [(START WITH 1 INCREMENT BY 1)]`, `ID SERIAL` / `BIGSERIAL` and
// `ID INT AUTO_INCREMENT` become SQLite's `ID INTEGER PRIMARY KEY AUTOINCREMENT`: the column is
// the row id, numbered from 1 and never reused, so the id an insert reports is the column's value.
// An identity column is its table's primary key; one that starts elsewhere than 1, steps by
// another amount than 1, or sits beside another primary key is refused with an error saying so.
#pragma once

#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

Result<std::string> declareTableKeys(std::string_view sql);

}  // namespace varn::server
