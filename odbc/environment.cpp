// Handles' life, and the environment's attributes.
#include "odbc/impl.h"

namespace varn::odbc {

// Creates and destroys the environment, connection and statement objects behind ODBC handles, and
// answers environment attributes. Each object is registered when made and unregistered before
// deletion, so handleAs can check a raw handle first. Parents track their children: an environment
// counts its connections, and a connection keeps a set of its statements. Teardown therefore runs
// upwards: disconnecting frees the statements, then the connection can be freed, then the
// environment.
SQLRETURN allocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (type == SQL_HANDLE_ENV) {
    // An environment has no parent to hold a diagnostic record, so this failure is a bare code,
    // while the other kinds report HY009 on their parent.
    if (!output) return SQL_ERROR;
    auto* env = new Env;
    registerHandle(env);
    *output = env;
    return SQL_SUCCESS;
  }
  if (type == SQL_HANDLE_DBC) {
    Env* env = handleAs<Env>(input);
    if (!env) return SQL_INVALID_HANDLE;
    std::lock_guard guard(env->lock);
    env->diag.clear();
    if (!output) return env->diag.error("HY009", "Invalid use of null pointer");
    auto* dbc = new Dbc(env);
    registerHandle(dbc);
    ++env->connections;
    *output = dbc;
    return SQL_SUCCESS;
  }
  if (type == SQL_HANDLE_STMT) {
    Dbc* dbc = handleAs<Dbc>(input);
    if (!dbc) return SQL_INVALID_HANDLE;
    std::lock_guard guard(dbc->lock);
    dbc->diag.clear();
    if (!output) return dbc->diag.error("HY009", "Invalid use of null pointer");
    if (!dbc->db) return dbc->diag.error("08003", "Connection not open");
    auto* stmt = new Stmt(dbc);
    registerHandle(stmt);
    // The descriptors are members of the statement, and their addresses serve as handles, so they
    // are registered here and never deleted separately.
    for (Desc* d : {&stmt->ard, &stmt->apd, &stmt->ird, &stmt->ipd}) registerHandle(d);
    dbc->statements.insert(stmt);
    *output = stmt;
    return SQL_SUCCESS;
  }
  if (type == SQL_HANDLE_DESC) {
    Dbc* dbc = handleAs<Dbc>(input);
    if (!dbc) return SQL_INVALID_HANDLE;
    std::lock_guard guard(dbc->lock);
    dbc->diag.clear();
    return dbc->diag.error(
        "HYC00",
        "Optional feature not implemented: explicit descriptors (a statement's own are used)");
  }
  return SQL_ERROR;
}

namespace {

// Edits the connection's statement set without locking the connection; freeHandle holds that lock
// around the call. The statement's own lock is released before the delete because the mutex lives
// inside the object.
void destroyStmt(Stmt* s) {
  {
    std::lock_guard guard(s->lock);
    closeResult(*s);
  }
  for (Desc* d : {&s->ard, &s->apd, &s->ird, &s->ipd}) unregisterHandle(d);
  unregisterHandle(s);
  s->dbc->statements.erase(s);
  delete s;
}

}  // namespace

SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: {
      Env* env = handleAs<Env>(handle);
      if (!env) return SQL_INVALID_HANDLE;
      {
        std::lock_guard guard(env->lock);
        env->diag.clear();
        // Counts allocated connections, not open ones: after two allocations and one free the
        // count is 1, and the environment still stays.
        if (env->connections > 0) {
          return env->diag.error("HY010", "Function sequence error: connections remain");
        }
      }
      unregisterHandle(env);
      delete env;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      Dbc* dbc = handleAs<Dbc>(handle);
      if (!dbc) return SQL_INVALID_HANDLE;
      {
        std::lock_guard guard(dbc->lock);
        dbc->diag.clear();
        if (dbc->db) return dbc->diag.error("HY010", "Function sequence error: still connected");
      }
      {
        // The connection's lock is already released here, so the two locks are not held together.
        std::lock_guard guard(dbc->env->lock);
        --dbc->env->connections;
      }
      unregisterHandle(dbc);
      delete dbc;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Stmt* s = handleAs<Stmt>(handle);
      if (!s) return SQL_INVALID_HANDLE;
      std::lock_guard guard(s->dbc->lock);
      destroyStmt(s);
      return SQL_SUCCESS;
    }
    default:
      return SQL_INVALID_HANDLE;
  }
}

// Statements die with their connection's session (SQLDisconnect frees them).
void freeStatementsOf(Dbc& dbc) {
  while (!dbc.statements.empty()) destroyStmt(*dbc.statements.begin());
}

SQLRETURN setEnvAttr(Env& env, SQLINTEGER attr, SQLPOINTER value) {
  // The integer travels inside the pointer: version 3 arrives as address 3. It goes through the
  // pointer-sized SQLLEN because a direct cast to 32 bits does not compile on 64-bit platforms.
  const auto v = static_cast<SQLINTEGER>(reinterpret_cast<SQLLEN>(value));
  switch (attr) {
    case SQL_ATTR_ODBC_VERSION:
      if (v != SQL_OV_ODBC2 && v != SQL_OV_ODBC3 && v != SQL_OV_ODBC3_80) {
        return env.diag.error("HY024", "Invalid attribute value");
      }
      env.odbcVersion = v;
      return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
      if (v != SQL_TRUE) return env.diag.error("HYC00", "Optional feature not implemented");
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
      return SQL_SUCCESS;  // the driver manager pools; nothing for the driver to do
    default:
      return env.diag.error("HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN getEnvAttr(Env& env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER* length) {
  SQLINTEGER v = 0;
  switch (attr) {
    case SQL_ATTR_ODBC_VERSION:
      v = env.odbcVersion;
      break;
    case SQL_ATTR_OUTPUT_NTS:
      v = SQL_TRUE;
      break;
    // A constant answer, since setEnvAttr accepts pooling settings without storing them.
    case SQL_ATTR_CONNECTION_POOLING:
      v = SQL_CP_OFF;
      break;
    case SQL_ATTR_CP_MATCH:
      v = SQL_CP_STRICT_MATCH;
      break;
    default:
      return env.diag.error("HY092", "Invalid attribute/option identifier");
  }
  // Either pointer may be null. No capacity is passed, so value must have room for a full
  // SQLINTEGER.
  if (value) *static_cast<SQLINTEGER*>(value) = v;
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}

}  // namespace varn::odbc
