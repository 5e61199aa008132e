#!/usr/bin/python3
"""The same pyodbc workload through two ODBC drivers, printed as one table of medians.

Run by bench/odbc_compare.sh, which starts the servers and names them here:
  odbc_workload.py --ours CONNSTR:PID --theirs CONNSTR [--rounds N]
The server's CPU is read from /proc: varnlite's process for ours, the session's backend
(pg_backend_pid()) for PostgreSQL's. Client CPU is this process's, wall time the whole call.
"""

import argparse
import os
import random
import statistics
import time

import pyodbc

ROWS = 1_000_000
POINT_QUERIES = 10_000
INSERT_ROWS = 100_000

SETUP = {
    "ours": [
        "CREATE TABLE BENCH_ROWS(ID BIGINT PRIMARY KEY, NAME VARCHAR(32), AMOUNT DECIMAL(18,4), "
        "CREATED DATETIME)",
        "INSERT INTO BENCH_ROWS WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N "
        f"WHERE I < {ROWS}) SELECT I, 'customer name ' || printf('%018d', I), I * 37 + 0.1250, "
        "strftime('%Y-%m-%d %H:%M:%f', 1700000000 + I, 'unixepoch') FROM N",
        "CREATE TABLE BENCH_INSERT(ID BIGINT, NAME VARCHAR(32), AMOUNT DECIMAL(18,4), "
        "CREATED DATETIME)",
    ],
    "theirs": [
        "CREATE TABLE BENCH_ROWS(ID BIGINT PRIMARY KEY, NAME VARCHAR(32), AMOUNT NUMERIC(18,4), "
        "CREATED TIMESTAMP)",
        "INSERT INTO BENCH_ROWS SELECT I, 'customer name ' || lpad(I::text, 18, '0'), "
        "I * 37 + 0.1250, to_timestamp(1700000000 + I) AT TIME ZONE 'UTC' "
        f"FROM generate_series(1, {ROWS}) AS I",
        "CREATE TABLE BENCH_INSERT(ID BIGINT, NAME VARCHAR(32), AMOUNT NUMERIC(18,4), "
        "CREATED TIMESTAMP)",
    ],
}


def server_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(server_pid, work):
    wall, cpu, srv = time.perf_counter(), time.process_time(), server_cpu(server_pid)
    work()
    return (time.perf_counter() - wall, time.process_time() - cpu, server_cpu(server_pid) - srv)


def fetch_all(cur):
    def work():
        cur.execute("SELECT ID, NAME, AMOUNT, CREATED FROM BENCH_ROWS")
        n = 0
        while True:
            batch = cur.fetchmany(10_000)
            if not batch:
                break
            n += len(batch)
        assert n == ROWS, n

    return work


def point_queries(cur):
    ids = random.Random(7).sample(range(1, ROWS + 1), POINT_QUERIES)

    def work():
        for i in ids:
            cur.execute("SELECT NAME, AMOUNT FROM BENCH_ROWS WHERE ID = ?", i)
            assert cur.fetchone() is not None

    return work


def insert_many(cnxn, cur):
    rows = [(i, "customer name %018d" % i, "%d.1250" % (i * 37), "2024-01-01 00:00:00")
            for i in range(1, INSERT_ROWS + 1)]

    def work():
        cur.execute("DELETE FROM BENCH_INSERT")
        cnxn.commit()
        cur.fast_executemany = True
        cur.setinputsizes([(pyodbc.SQL_BIGINT, 0, 0), (pyodbc.SQL_VARCHAR, 32, 0),
                           (pyodbc.SQL_VARCHAR, 24, 0), (pyodbc.SQL_VARCHAR, 26, 0)])
        cur.executemany("INSERT INTO BENCH_INSERT VALUES (?, ?, ?, ?)", rows)
        cnxn.commit()
        cur.fast_executemany = False

    return work


WORKLOADS = [
    (f"fetch {ROWS:,} rows", lambda cnxn, cur: fetch_all(cur), 1),
    (f"point query ×{POINT_QUERIES:,}", lambda cnxn, cur: point_queries(cur), POINT_QUERIES),
    (f"executemany {INSERT_ROWS:,} rows", insert_many, 1),
]


def run_side(side, connstr, server_pid, rounds):
    cnxn = pyodbc.connect(connstr, autocommit=True)
    cur = cnxn.cursor()
    for sql in SETUP[side]:
        cur.execute(sql)
    if server_pid is None:
        server_pid = cur.execute("SELECT pg_backend_pid()").fetchone()[0]
    cnxn.autocommit = False
    results = []
    for name, make, _ in WORKLOADS:
        work = make(cnxn, cur)
        work()  # warm-up
        samples = [measure(server_pid, work) for _ in range(rounds)]
        results.append([statistics.median(s[k] for s in samples) for k in range(3)])
    cnxn.close()
    return results


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--ours", required=True, help="connection string:varnlite pid")
    p.add_argument("--theirs", required=True, help="psqlODBC connection string")
    p.add_argument("--rounds", type=int, default=3)
    a = p.parse_args()
    connstr, pid = a.ours.rsplit(":", 1)
    ours = run_side("ours", connstr, int(pid), a.rounds)
    theirs = run_side("theirs", a.theirs, None, a.rounds)

    print(f"pyodbc {pyodbc.version}, medians of {a.rounds} rounds after a warm-up; "
          "seconds (wall / client CPU / server CPU)")
    header = f"{'workload':<26} {'Varn ODBC + varnlite':>24} {'psqlODBC + PostgreSQL':>24} {'wall ratio':>10}"
    print(header)
    print("-" * len(header))
    for (name, _, _), o, t in zip(WORKLOADS, ours, theirs):
        cell = lambda r: f"{r[0]:.2f} / {r[1]:.2f} / {r[2]:.2f}"
        print(f"{name:<26} {cell(o):>24} {cell(t):>24} {o[0] / t[0]:>10.2f}")


if __name__ == "__main__":
    main()
