# Two requests of one demo record accepted in turn as a new user accepts them: the second finds
# the record changed since it was made and is refused until forced, the forced acceptance telling
# the value it replaced; a change of a code finds its record by the old code. Then, on a fresh
# database, both requests chosen together: the losing change is named with the winner, then
# accepted record by record.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/conflicts/quillon.fdb")
demo_copy("${db}")

# expect_out(TEXT...): the last run printed every TEXT.
function(expect_out)
  foreach(expected ${ARGN})
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "printed without '${expected}':\n${out}")
    endif()
  endforeach()
endfunction()

set(schools "Субсидии школам на выполнение задания")
set(gymnasia "Субсидии школам и гимназиям на выполнение задания")
set(municipal "Субсидии общеобразовательным школам на муниципальное задание")

# Request 1: its change of a code the book no longer holds stays pending (exit 2), the rest is
# applied.
run(2 request --database "${db}" accept 1)
expect_out("\"0505 0910100190 244\": не применена: записи нет в справочнике"
           "\"0702 0210100590 611\": изменена\n    \"Наименование\": ${schools} -> ${gymnasia}\n"
           "\"0707 0410100590 612\": добавлена")

# Request 2 was made from the old name: refused, naming both values; its other change applied.
run(2 request --database "${db}" accept 2)
expect_out("\"0702 0210100590 611\": не применена: \"Наименование\" изменено после подачи "
           "заявки: было ${schools}, сейчас ${gymnasia}"
           "\"0801 0810100590 611\": изменена")
run(0 open --database "${db}" Демо.Справочник.КБК)
expect_out("${gymnasia}" "Субсидии библиотекам и музеям")

# A change of the new record's code recorded in request 2, then request 2 forced: the name
# replaces the one in the book now, the record is found by its old code.
run(0 request --database "${db}" edit 2 "0707 0410100590 612" "Код=0707 0410100590 613")
run(0 request --database "${db}" accept 2 --force)
expect_out("\"0702 0210100590 611\": изменена\n    \"Наименование\": ${gymnasia} -> ${municipal}\n"
           "\"0801 0810100590 611\": уже в справочнике"
           "\"0707 0410100590 613\": изменена\n    \"Код\": 0707 0410100590 612 -> 0707 0410100590 613")
run(0 open --database "${db}" Демо.Справочник.КБК)
expect_out("${municipal}" "0707 0410100590 613")
if(out MATCHES "0707 0410100590 612")
  message(FATAL_ERROR "the old code is still in the book:\n${out}")
endif()

# Request 1 again: what it applied is there, the rest still refused.
run(2 request --database "${db}" accept 1)
expect_out("\"0113 0110100190 244\": уже в справочнике"
           "\"0702 0210100590 611\": не применена: \"Наименование\" изменено после подачи "
           "заявки: было ${schools}, сейчас ${municipal}")

# Both requests chosen together on a fresh book: the later name wins, request 1's change is
# left pending naming request 2.
set(db "${WORK}/together/quillon.fdb")
demo_copy("${db}")
run(2 request --database "${db}" accept 1 2)
expect_out("\"0702 0210100590 611\": изменена\n    \"Наименование\": ${schools} -> ${municipal}\n"
           "\"0702 0210100590 611\" (заявка 1): не применена: выбрана заявка 2")

# Request 1 again record by record: its lost change now meets the winner's name in the book and
# is refused as changed since the request; forced, it is read alone and saved, telling the value
# it replaced, and its missing record still keeps it pending.
run(2 request --database "${db}" accept 1 --per-record)
expect_out("\"0702 0210100590 611\": не применена: \"Наименование\" изменено после подачи "
           "заявки: было ${schools}, сейчас ${municipal}"
           "\"0505 0910100190 244\": не применена: записи нет в справочнике")
run(2 request --database "${db}" accept 1 --per-record --force)
expect_out("\"0702 0210100590 611\": изменена\n    \"Наименование\": ${municipal} -> ${gymnasia}\n")
run(0 open --database "${db}" Демо.Справочник.КБК)
expect_out("${gymnasia}")
