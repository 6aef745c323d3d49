# A new user's first acceptance: the demo's request 1 accepted from the command line, then the
# budget-code book shown as it stood the day before: the renamed code with its old name marked 2,
# the deleted record back marked 1, the accepted insertion absent.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/history/quillon.fdb")
demo_copy("${db}")

# expect_row(TEXT CODE NAME MARK): TEXT holds the book's row of CODE with NAME and MARK.
function(expect_row text code name mark)
  if(NOT text MATCHES "\n${code} +${name} +${mark}\n")
    message(FATAL_ERROR "no row '${code} ${name} ${mark}' in:\n${text}")
  endif()
endfunction()

# Its change of a code the book no longer holds is not applied: the request stays pending (2).
run(2 request --database "${db}" accept 1)
foreach(expected "\"0702 0210100590 611\": изменена" "\"0707 0410100590 612\": добавлена"
        "\"0113 0110100190 244\": удалена"
        "\"0505 0910100190 244\": не применена: записи нет в справочнике")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "request accept 1 printed without '${expected}':\n${out}")
  endif()
endforeach()

# The book now: the new name, the inserted code, the deleted one gone.
run(0 open --database "${db}" Демо.Справочник.КБК)
if(NOT out MATCHES "Субсидии школам и гимназиям на выполнение задания"
   OR NOT out MATCHES "0707 0410100590 612" OR out MATCHES "0113 0110100190 244")
  message(FATAL_ERROR "the book after the acceptance:\n${out}")
endif()

# The day before the acceptance (stamped with today's date).
execute_process(COMMAND date -d yesterday +%d.%m.%Y OUTPUT_VARIABLE yesterday
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
run(0 open --database "${db}" Демо.Справочник.КБК --history "${yesterday}")
expect_row("${out}" "0702 0210100590 611" "Субсидии школам на выполнение задания" 2)
# The deleted code back with the values its change recorded (the demo's deletion recorded the
# name only) and its code, the book's key.
if(NOT out MATCHES "\n0113 0110100190 244 +Закупка оргтехники +1\n")
  message(FATAL_ERROR "the deleted code is not back marked 1:\n${out}")
endif()
expect_row("${out}" "0801 0810100590 611" "Субсидии библиотекам" 0)
expect_row("${out}" "0113 0110100190 242" "Закупка оргтехники и программ" 0)
if(out MATCHES "0707 0410100590 612" OR NOT out MATCHES "строк: 5")
  message(FATAL_ERROR "the accepted insertion is shown the day before:\n${out}")
endif()
