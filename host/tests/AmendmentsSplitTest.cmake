# The splitting table as a new user tries it on a copy of the demo database: the expenses split
# by measures printed group by group without the window plug-in; a measure's sum typed moves its
# group's remainder, a total distributed over a group leaves nothing of it; the remainder's cell
# refused as the grid refuses it; the save writes the measure; the grid drawn into a PNG.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)
demo_copy("${db}")

run_env(0 LD_DEBUG=libs -- amendments --database "${db}" split Демо.Поправки.Расходы
        --set 2:Сумма=40 --distribute 3:Сумма=27500.05)
if(err MATCHES "libquillon_gui|libQt6")
  message(FATAL_ERROR "the printed table loaded the windows:\n${err}")
endif()
string(FIND "${out}" "После ввода:" after)
if(after LESS 0)
  message(FATAL_ERROR "no groups after the typing:\n${out}")
endif()
string(SUBSTRING "${out}" 0 ${after} before)
string(SUBSTRING "${out}" ${after} -1 typed)
foreach(line "\n1: Группа 1 КБК=0702 0210100590 611 Сумма=125000.00"
             "\n2:   Мероприятие=Питание Сумма=75000.00"
             "\n4:   Остаток Сумма=0.00 Сумма1=0.00 Сумма2=0.00 \\(распределено\\)"
             "\n9:   Остаток Сумма=27500.00 Сумма1=27500.00 Сумма2=28000.00 \\(не распределено\\)")
  if(NOT before MATCHES "${line}")
    message(FATAL_ERROR "no line '${line}' before the typing:\n${before}")
  endif()
endforeach()
foreach(line "\n2:   Мероприятие=Питание Сумма=40.00"
             "\n4:   Остаток Сумма=74960.00 Сумма1=0.00 Сумма2=0.00 \\(не распределено\\)")
  if(NOT typed MATCHES "${line}")
    message(FATAL_ERROR "no line '${line}' after the typing:\n${typed}")
  endif()
endforeach()
# Group 3 has no measure: nothing to distribute over, its remainder stays whole.
if(NOT typed MATCHES "\n9:   Остаток Сумма=27500.00")
  message(FATAL_ERROR "group 3 changed:\n${typed}")
endif()

run(0 amendments --database "${db}" split Демо.Поправки.Расходы --distribute 2:Сумма1=49000.01)
if(NOT out MATCHES "После ввода:.*\n6:   Мероприятие=Книги Сумма=48200.00 Сумма1=49000.01"
   OR NOT out MATCHES "После ввода:.*\n7:   Остаток Сумма=0.00 Сумма1=-0.01 Сумма2=0.00")
  message(FATAL_ERROR "the total was not distributed:\n${out}")
endif()

run(1 amendments --database "${db}" split Демо.Поправки.Расходы --set 4:Сумма=1)
if(NOT err MATCHES "\nquillon: --set: строка 4, поле \"Сумма\": правка запрещена")
  message(FATAL_ERROR "unexpected refusal: ${err}")
endif()

run(0 amendments --database "${db}" split Демо.Поправки.Расходы --set 3:Сумма=49000 --save)
if(NOT out MATCHES "Сохранено изменений строк: 1\n")
  message(FATAL_ERROR "not saved:\n${out}")
endif()
run(0 amendments --database "${db}" split Демо.Поправки.Расходы)
if(NOT out MATCHES "\n3:   Мероприятие=Учебники Сумма=49000.00"
   OR NOT out MATCHES "\n4:   Остаток Сумма=1000.00")
  message(FATAL_ERROR "the saved value was not read back:\n${out}")
endif()

set(QUILLON_RUN_ENV --unset=DISPLAY QT_QPA_PLATFORM=offscreen)
run(0 amendments --database "${db}" split Демо.Поправки.Расходы --screenshot "${WORK}/s.png")
if(NOT out MATCHES "Снимок записан: .*s.png \\(800×500, записей: 9\\)" OR NOT EXISTS "${WORK}/s.png")
  message(FATAL_ERROR "no picture:\n${out}")
endif()
