// The driver's named errors: code and message id of each. An application tells one from another
// by code, as the driver does:
//
//   if (varn::errors::RUZE_COMMIT_IN_AUTOCOMMIT_MODE.matches(status.error())) { ... }
//
// Errors the server reports carry the server's own (negative) codes instead.
#pragma once

#include "varn/error.h"

namespace varn::errors {

// Each entry is constant-initialised, so it can be raised even while other static objects are
// being built, and its id points at a literal that outlives every use. The number is the identity:
// matches() wants kind Varn and an equal code and does not look at the id, so changing a number
// changes what existing checks recognise.
inline constexpr ErrorTemplate DSN_INVALID_SCHEMA{9001, "error.dsn.invalidSchema"};
// Not the same as ErrorKind::UnsupportedScan: matches() is false for an error of that kind,
// whatever its code, so a caller that may meet both has to test both.
inline constexpr ErrorTemplate UNSUPPORTED_SCAN{9002, "error.unsupported.scan"};
inline constexpr ErrorTemplate INVALID_PARAMETER_NUMBER{9003, "error.invalidParameterNumber"};
inline constexpr ErrorTemplate THIRD_PART_CIPHER_INIT_FAILED{9004,
                                                             "error.initThirdPartCipherFailed"};
inline constexpr ErrorTemplate RUZE_NOT_QUERY_SQL{9005, "error.notQuerySQL"};
// message() puts the detail directly after the catalogue text with no separator, so a raiser that
// wants a colon or a space brings it in the detail.
inline constexpr ErrorTemplate RUZE_NOT_EXEC_SQL{9006, "error.notExecSQL"};
inline constexpr ErrorTemplate RUZE_UNKOWN_NETWORK{9007, "error.unkownNetWork"};
// Separate from ErrorKind::BadConnection, the kind on which the pool discards a connection and
// retries. An error that matches this template has kind Varn instead.
inline constexpr ErrorTemplate RUZE_INVALID_CONN{9008, "error.invalidConn"};
inline constexpr ErrorTemplate RUZE_UNSUPPORTED_INPARAM_TYPE{9009, "error.unsupportedInparamType"};
inline constexpr ErrorTemplate RUZE_UNSUPPORTED_OUTPARAM_TYPE{9010,
                                                              "error.unsupportedOutparamType"};
inline constexpr ErrorTemplate RUZE_STORE_IN_NIL_POINTER{9011, "error.storeInNilPointer"};
inline constexpr ErrorTemplate RUZE_IS_NULL{9012, "error.isNull"};
inline constexpr ErrorTemplate DSN_INVALID_FORMAT{9001, "error.dsn.invalidFormat"};
inline constexpr ErrorTemplate RUZE_CONNECTION_SWITCH_FAILED{20001, "error.connectionSwitchFailed"};
inline constexpr ErrorTemplate RUZE_CONNECTION_SWITCHED{20000, "error.connectionSwitched"};
// The session was replaced while work on it was not committed: that work is gone. Every call
// fails with this until a commit (which fails with it too) or a rollback ends the transaction;
// the application runs the whole transaction again.
inline constexpr ErrorTemplate RUZE_TRANSACTION_LOST{20002, "error.transactionLost"};
// secureMode asked for more protection of the login than the server offers; nothing was sent.
inline constexpr ErrorTemplate RUZE_LOGIN_NOT_PROTECTED{20003, "error.loginNotProtected"};
// The code does not tell whether the request ran on the server. Only safeToRetry() does, and it
// stays false unless the place where the error arises calls markSafeToRetry().
inline constexpr ErrorTemplate RUZE_COMMUNITION_ERROR{6001, "error.communicationError"};
inline constexpr ErrorTemplate RUZE_MSG_CHECK_ERROR{6002, "error.msgCheckError"};
inline constexpr ErrorTemplate RUZE_INVALID_TIME_INTERVAL{6005, "error.invalidTimeInterval"};
inline constexpr ErrorTemplate RUZE_UNSUPPORTED_TYPE{6006, "error.unsupportedType"};
// Decimals fail with this for NaN, for infinities and for text that is not in decimal or exponent
// form.
inline constexpr ErrorTemplate RUZE_DATA_CONVERTION_ERROR{6007, "error.dataConvertionError"};
inline constexpr ErrorTemplate RUZE_INVALID_SQL_TYPE{6009, "error.invalidSqlType"};
inline constexpr ErrorTemplate RUZE_INVALID_DATETIME_FORMAT{6015, "error.invalidDateTimeFormat"};
inline constexpr ErrorTemplate RUZE_INVALID_COLUMN_TYPE{6016, "error.invalidColumnType"};
inline constexpr ErrorTemplate RUZE_RESULTSET_IS_READ_ONLY{6029, "error.resultsetInReadOnlyStatus"};
inline constexpr ErrorTemplate RUZE_INVALID_SEQUENCE_NUMBER{6032, "error.invalidSequenceNumber"};
// The id is a lookup key for the message catalogues, matched as spelled, so a new spelling has to
// be made here and in every catalogue together.
inline constexpr ErrorTemplate RUZE_RESULTSET_CLOSED{6034, "errorResultSetColsed"};
inline constexpr ErrorTemplate RUZE_STATEMENT_HANDLE_CLOSED{6035, "errorStatementHandleClosed"};
inline constexpr ErrorTemplate RUZE_INVALID_PARAMETER_VALUE{6036, "error.invalidParamterValue"};
inline constexpr ErrorTemplate RUZE_INVALID_TRAN_ISOLATION{6038, "error.invalidTranIsolation"};
inline constexpr ErrorTemplate RUZE_COMMIT_IN_AUTOCOMMIT_MODE{6039, "errorCommitInAutoCommitMode"};
inline constexpr ErrorTemplate RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE{6040,
                                                                "errorRollbackInAutoCommitMode"};
inline constexpr ErrorTemplate RUZE_UNBINDED_PARAMETER{6054, "error.unbindedParameter"};
inline constexpr ErrorTemplate RUZE_PARAM_COUNT_LIMIT{6056, "error.ParamCountLimit"};
inline constexpr ErrorTemplate RUZE_INVALID_LENGTH_OR_OFFSET{6057, "error.invalidLenOrOffset"};
inline constexpr ErrorTemplate RUZE_CONNECTION_CLOSED{6060, "error.connectionClosedOrNotBuild"};
inline constexpr ErrorTemplate RUZE_INTERVAL_OVERFLOW{6066, "error.intervalValueOverflow"};
inline constexpr ErrorTemplate RUZE_STRING_CUT{6067, "error.stringCut"};
inline constexpr ErrorTemplate RUZE_INVALID_HEX{6068, "error.invalidHex"};
inline constexpr ErrorTemplate RUZE_INVALID_CIPHER{6069, "error.invalidCipher"};
inline constexpr ErrorTemplate RUZE_INVALID_BFILE_STR{6070, "error.invalidBFile"};
inline constexpr ErrorTemplate RUZE_OSAUTH_ERROR{6073, "error.osauthError"};
inline constexpr ErrorTemplate RUZE_ERROR_SERVER_VERSION{6074, "error.serverVersion"};
inline constexpr ErrorTemplate RUZE_USERNAME_TOO_LONG{6075, "error.usernameTooLong"};
inline constexpr ErrorTemplate RUZE_PASSWORD_TOO_LONG{6076, "error.passwordTooLong"};
inline constexpr ErrorTemplate RUZE_INVALID_COMPLEX_TYPE_NAME{6079, "error.invalidComplexTypeName"};
inline constexpr ErrorTemplate RUZE_STRUCT_MEM_NOT_MATCH{6080, "error.structMemNotMatch"};
inline constexpr ErrorTemplate RUZE_INVALID_OBJ_BLOB{6081, "error.invalidObjBlob"};
inline constexpr ErrorTemplate RUZE_INVALID_ARRAY_LEN{6082, "error.invalidArrayLen"};
inline constexpr ErrorTemplate RUZE_INVALID_SERVER_MODE{6091, "error.invalidServerMode"};
// For decimals, both a digit limit and a wire limit. With prec 5 the integer 123456 fails, having
// six digits, and 41 digits fail at any prec. On encoding, 10^126 fails because its exponent E is
// 63 and 193 + 63 = 256 does not fit in byte 0.
inline constexpr ErrorTemplate RUZE_DATA_TOO_LONG{6092, "error.dataTooLong"};
inline constexpr ErrorTemplate RUZE_BATCH_ERROR{6093, "error.batchError"};
inline constexpr ErrorTemplate RUZE_MSG_TOO_LONG{6101, "error.msgTooLong"};
inline constexpr ErrorTemplate RUZE_INVALID_DATETIME_VALUE{6103, "error.invalidDateTimeValue"};
inline constexpr ErrorTemplate RUZE_INIT_SSL_FAILED{20002, "error.SSLInitFailed"};
inline constexpr ErrorTemplate RUZE_LOB_FREED{20003, "error.LobDataHasFreed"};
// decodeDecimal gives this for an empty value or one of 22 bytes or more, as the wire form takes 1
// to 21.
inline constexpr ErrorTemplate RUZE_FATAL_ERROR{20004, "error.fatalError"};
inline constexpr ErrorTemplate EC_SRC_MULTI_ROWS{-5004, "error.srcMultiRows"};
// The sign is part of the code, so 6102 would not match. A decimal built from 1e5000 fails here,
// beyond kMaxWeight (4096), while 1e200 can be built and fails only when encoded, with
// RUZE_DATA_TOO_LONG.
inline constexpr ErrorTemplate RUZE_DATA_OVERFLOW{-6102, "error.dataOverflow"};
inline constexpr ErrorTemplate RUZE_DATETIME_OVERFLOW{-6112, "error.datetimeOverflow"};
// An Error has no severity field, so once raised this is told from a failure only by its code or
// its id.
inline constexpr ErrorTemplate EC_BP_WITH_ERROR{121, "warning.bpWithErr"};

}  // namespace varn::errors
