#!/usr/bin/python3
"""The Varn ODBC driver from Python, through pyodbc and the unixODBC driver manager.

Run by odbc_test.cpp, one class per ctest case: VARN_ODBC_CONNECT holds the connection string of a
varnlite the test started.
"""
import contextlib
import datetime
import decimal
import io
import os
import unittest
import uuid

import pyodbc

SQL_CASCADE = 0  # the ODBC constant, which pyodbc does not define


def connect(**kwargs):
    return pyodbc.connect(os.environ["VARN_ODBC_CONNECT"], **kwargs)


def fresh_table(cur, name, columns):
    cur.execute(f"drop table if exists {name}")
    cur.execute(f"create table {name}({columns})")


class TypesRoundTrip(unittest.TestCase):
    def test_every_type_comes_back_as_it_went_in(self):
        cnxn = connect(autocommit=True)
        cur = cnxn.cursor()
        fresh_table(cur, "PY_TYPES", "i int, bi bigint, si smallint, d decimal(38,10), "
                    "f double, r real, s varchar(100), b varbinary(100), dt date, "
                    "ts timestamp, c clob, bl blob")
        row = (2147483647, -9223372036854775808, -32768,
               decimal.Decimal("1234567890123456789012345678.0123456789"), 2.5e-300, 0.5,
               "h\u00e9llo \u4e16\u754c \U0001F600", b"\x00\x01\xfe\xff",
               datetime.date(2024, 2, 29), datetime.datetime(1999, 12, 31, 23, 59, 58, 123456),
               "clob text \u00e9", b"blob\x00bytes")
        cur.execute("insert into PY_TYPES values (?,?,?,?,?,?,?,?,?,?,?,?)", *row)
        self.assertEqual(cur.rowcount, 1)
        got = cur.execute("select * from PY_TYPES").fetchone()
        self.assertEqual(tuple(got), row)
        kinds = [d[1] for d in cur.description]
        self.assertEqual(kinds, [int, int, int, decimal.Decimal, float, float, str, bytearray,
                                 datetime.date, datetime.datetime, str, bytearray])

    def test_exact_decimals_keep_every_digit(self):
        cur = connect(autocommit=True).cursor()
        fresh_table(cur, "PY_DECIMALS", "d decimal(38,10)")
        texts = ["0", "-0.0000000001", "9999999999999999999999999999.9999999999", "-1.5"]
        for text in texts:
            cur.execute("insert into PY_DECIMALS values (?)", decimal.Decimal(text))
        got = [r[0] for r in cur.execute("select d from PY_DECIMALS").fetchall()]
        self.assertEqual(got, [decimal.Decimal(t) for t in texts])

    def test_guid_travels_as_text(self):
        cur = connect(autocommit=True).cursor()
        u = uuid.UUID("12345678-9abc-def0-1234-56789abcdef0")
        self.assertEqual(cur.execute("select ?", str(u)).fetchval().lower(), str(u))


class Nulls(unittest.TestCase):
    def test_null_in_every_column_reads_none(self):
        cur = connect(autocommit=True).cursor()
        fresh_table(cur, "PY_NULLS", "i int, d decimal(10,2), s varchar(10), b varbinary(10), "
                    "ts timestamp, f double")
        cur.execute("insert into PY_NULLS values (?,?,?,?,?,?)", None, None, None, None, None, None)
        self.assertEqual(tuple(cur.execute("select * from PY_NULLS").fetchone()), (None,) * 6)


class Parameters(unittest.TestCase):
    def test_markers_inside_quotes_and_comments_are_not_parameters(self):
        cur = connect(autocommit=True).cursor()
        got = cur.execute("select '?', ? /* ? */ -- ?\n", 7).fetchone()
        self.assertEqual(tuple(got), ("?", 7))

    def test_wrong_parameter_count_is_refused(self):
        cur = connect(autocommit=True).cursor()
        with self.assertRaises(pyodbc.Error):
            cur.execute("select ?, ?", 1)

    def test_prepared_statement_runs_again_with_new_values(self):
        cur = connect(autocommit=True).cursor()
        fresh_table(cur, "PY_PARAMS", "id int primary key, name varchar(20)")
        for i in range(5):
            cur.execute("insert into PY_PARAMS values (?, ?)", i, f"n{i}")
        self.assertEqual(cur.execute("select name from PY_PARAMS where id = ?", 3).fetchval(), "n3")
        self.assertEqual(cur.execute("select count(*) from PY_PARAMS where id >= ?", 2).fetchval(), 3)


class ExecuteMany(unittest.TestCase):
    def check(self, fast):
        cur = connect(autocommit=True).cursor()
        table = "PY_MANY_FAST" if fast else "PY_MANY"
        fresh_table(cur, table, "id int, name varchar(20), price decimal(10,2)")
        cur.fast_executemany = fast
        # Without a parameter description pyodbc sizes a fast array from its first row: the
        # sizes are given instead.
        cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_VARCHAR, 20, 0),
                           (pyodbc.SQL_DECIMAL, 10, 2)])
        rows = [(i, f"name {i}", decimal.Decimal(i) / 4) for i in range(2000)]
        cur.executemany(f"insert into {table} values (?, ?, ?)", rows)
        got = cur.execute(f"select id, name, price from {table} order by id").fetchall()
        self.assertEqual([tuple(r) for r in got], rows)

    def test_executemany(self):
        self.check(False)

    def test_fast_executemany_sends_a_parameter_array(self):
        self.check(True)

    def test_a_failing_row_is_reported(self):
        cur = connect(autocommit=True).cursor()
        fresh_table(cur, "PY_MANY_FAIL", "id int primary key")
        cur.fast_executemany = True
        with self.assertRaises(pyodbc.IntegrityError) as e:
            cur.executemany("insert into PY_MANY_FAIL values (?)", [(1,), (2,), (1,)])
        self.assertEqual(e.exception.args[0], "23000")


class Transactions(unittest.TestCase):
    def test_rollback_and_commit(self):
        setup = connect(autocommit=True)
        fresh_table(setup.cursor(), "PY_TX", "id int")
        cnxn = connect(autocommit=False)
        cur = cnxn.cursor()
        cur.execute("insert into PY_TX values (1)")
        cnxn.rollback()
        self.assertEqual(cur.execute("select count(*) from PY_TX").fetchval(), 0)
        cur.execute("insert into PY_TX values (2)")
        cnxn.commit()
        other = connect(autocommit=True).cursor()
        self.assertEqual(other.execute("select id from PY_TX").fetchall()[0][0], 2)

    def test_autocommit_on_commits_the_open_transaction(self):
        setup = connect(autocommit=True)
        fresh_table(setup.cursor(), "PY_TX2", "id int")
        cnxn = connect(autocommit=False)
        cnxn.cursor().execute("insert into PY_TX2 values (3)")
        cnxn.autocommit = True
        other = connect(autocommit=True).cursor()
        self.assertEqual(other.execute("select count(*) from PY_TX2").fetchval(), 1)

    def test_two_cursors_read_interleaved_on_one_connection(self):
        cnxn = connect(autocommit=True)
        cur = cnxn.cursor()
        fresh_table(cur, "PY_TWO", "id int")
        cur.executemany("insert into PY_TWO values (?)", [(i,) for i in range(10)])
        a = cnxn.cursor().execute("select id from PY_TWO order by id")
        self.assertEqual(a.fetchone()[0], 0)
        b = cnxn.cursor().execute("select count(*) from PY_TWO")
        self.assertEqual(b.fetchval(), 10)
        self.assertEqual([r[0] for r in a.fetchall()], list(range(1, 10)))


class Errors(unittest.TestCase):
    def sqlstate(self, sql, *params):
        cur = connect(autocommit=True).cursor()
        with self.assertRaises(pyodbc.Error) as e:
            cur.execute(sql, *params)
        return e.exception.args[0], e.exception.args[1]

    def test_states(self):
        cur = connect(autocommit=True).cursor()
        fresh_table(cur, "PY_ERR", "id int primary key, n int not null")
        cur.execute("insert into PY_ERR values (1, 1)")
        cases = [
            ("selec 1", (), "42000"),
            ("select * from PY_NO_SUCH_TABLE", (), "42S02"),
            ("insert into PY_ERR values (1, 2)", (), "23000"),
            ("insert into PY_ERR values (2, ?)", (None,), "23000"),
        ]
        for sql, params, state in cases:
            got, message = self.sqlstate(sql, *params)
            self.assertEqual(got, state, f"{sql}: {message}")
            self.assertIn("[Varn][ODBC]", message)

    def test_wrong_password_names_no_secret(self):
        text = os.environ["VARN_ODBC_CONNECT"].replace("PWD=SYSDBA", "PWD=Wr0ngSecret")
        with self.assertRaises(pyodbc.Error) as e:
            pyodbc.connect(text)
        self.assertEqual(e.exception.args[0], "28000")
        self.assertNotIn("Wr0ngSecret", str(e.exception))

    def test_unreachable_server_is_08001(self):
        text = os.environ["VARN_ODBC_CONNECT"]
        text = text[:text.index("PORT=")] + "PORT=1;UID=SYSDBA;PWD=SYSDBA"
        with self.assertRaises(pyodbc.Error) as e:
            pyodbc.connect(text, timeout=5)
        self.assertEqual(e.exception.args[0], "08001")


class Timeout(unittest.TestCase):
    def test_query_timeout_is_HYT00_and_the_connection_goes_on(self):
        cnxn = connect(autocommit=True)
        cnxn.timeout = 1
        cur = cnxn.cursor()
        endless = ("with recursive c(x) as (select 1 union all select x + 1 from c) "
                   "select count(*) from c")
        with self.assertRaises(pyodbc.Error) as e:
            cur.execute(endless).fetchall()
        self.assertEqual(e.exception.args[0], "HYT00")
        self.assertIn("closing its session", e.exception.args[1])
        cnxn.timeout = 0
        self.assertEqual(cnxn.cursor().execute("select 42").fetchval(), 42)


class LargeObjects(unittest.TestCase):
    SIZE = 50 * 1024 * 1024

    def test_blob_and_clob_of_50_mib(self):
        cur = connect(autocommit=True).cursor()
        fresh_table(cur, "PY_LOB", "b blob, c clob")
        blob = bytes(range(256)) * (self.SIZE // 256)
        clob = ("0123456789abcde\u00e9" * (self.SIZE // 17))
        cur.execute("insert into PY_LOB values (?, ?)", blob, clob)
        b, c = cur.execute("select b, c from PY_LOB").fetchone()
        self.assertEqual(len(b), len(blob))
        self.assertTrue(b == blob)
        self.assertEqual(len(c), len(clob))
        self.assertTrue(c == clob)


class ReadmeExample(unittest.TestCase):
    """The README's pyodbc example, as it is, against the test's server."""

    def test_the_example_prints_what_the_readme_says(self):
        readme = open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md")).read()
        start = readme.index("```python\n", readme.index("## ODBC")) + len("```python\n")
        code = readme[start:readme.index("```", start)]
        given = "DRIVER=Varn;SERVER=127.0.0.1;PORT=5236;UID=SYSDBA;PWD=SYSDBA"
        self.assertIn(given, code)
        code = code.replace(given, os.environ["VARN_ODBC_CONNECT"])
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(code, "README.md", "exec"), {})
        self.assertEqual(printed.getvalue(), "cake 3.25\n")


class Info(unittest.TestCase):
    def test_what_tools_ask_for(self):
        cnxn = connect()
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DBMS_NAME), "Varn")
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), "03.80")
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_USER_NAME), "SYSDBA")
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR), '"')
        self.assertEqual(cnxn.getinfo(pyodbc.SQL_TXN_CAPABLE), 2)  # SQL_TC_ALL
        types = {r.type_name for r in cnxn.cursor().getTypeInfo()}
        self.assertTrue({"INT", "BIGINT", "DECIMAL", "VARCHAR", "TIMESTAMP", "BLOB"} <= types)


class Catalogue(unittest.TestCase):
    """Over the server's data dictionary (ALL_TABLES, ALL_TAB_COLUMNS, ALL_CONSTRAINTS, ...)."""

    @classmethod
    def setUpClass(cls):
        cur = connect(autocommit=True).cursor()
        cur.execute("drop table if exists PY_CHILD")
        fresh_table(cur, "PY_PARENT", "ID int primary key, NAME varchar(30) not null")
        cur.execute("create table PY_CHILD(ID int primary key, PARENT_ID int "
                    "references PY_PARENT(ID) on delete cascade, AMOUNT decimal(12,3))")
        cur.execute("create index PY_CHILD_AMOUNT on PY_CHILD(AMOUNT)")

    def test_tables(self):
        cur = connect().cursor()
        names = [(r.table_name, r.table_type) for r in cur.tables(table="PY_%")]
        self.assertIn(("PY_PARENT", "TABLE"), names)
        self.assertIn(("PY_CHILD", "TABLE"), names)
        self.assertEqual([r.table_name for r in cur.tables(table="PY_PARENT", tableType="VIEW")], [])

    def test_columns(self):
        cur = connect().cursor()
        cols = cur.columns(table="PY_CHILD").fetchall()
        self.assertEqual([c.column_name for c in cols], ["ID", "PARENT_ID", "AMOUNT"])
        amount = cols[2]
        self.assertEqual(amount.data_type, pyodbc.SQL_DECIMAL)
        self.assertEqual((amount.column_size, amount.decimal_digits), (12, 3))
        self.assertEqual(cur.columns(table="PY_PARENT").fetchall()[1].nullable, 0)

    def test_keys(self):
        cur = connect().cursor()
        self.assertEqual([r.column_name for r in cur.primaryKeys("PY_PARENT")], ["ID"])
        fk = cur.foreignKeys(table="PY_PARENT").fetchall()
        self.assertEqual(len(fk), 1)
        self.assertEqual((fk[0].fktable_name, fk[0].fkcolumn_name, fk[0].delete_rule),
                         ("PY_CHILD", "PARENT_ID", SQL_CASCADE))

    def test_statistics_and_special_columns(self):
        cur = connect().cursor()
        names = {r.index_name for r in cur.statistics("PY_CHILD") if r.index_name}
        self.assertIn("PY_CHILD_AMOUNT", names)
        self.assertEqual([r.column_name for r in cur.rowIdColumns("PY_CHILD")], ["ID"])

    def test_procedures_answer(self):
        cur = connect().cursor()
        self.assertIsInstance(cur.procedures().fetchall(), list)


if __name__ == "__main__":
    unittest.main()
