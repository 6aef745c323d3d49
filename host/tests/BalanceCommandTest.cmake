# The balancing table's model as a new user tries it on a copy of the demo database: request 1
# on the expense chain, walked to the lower basis and past its end, each basis printed with its
# mappings and the request's operations on it, without the window plug-in; the operations-list
# form drawn into a PNG over the lower basis; a request that is not there and an empty chain
# refused in one line; the workplace entry of the list opened.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/quillon.fdb")
set(QUILLON_RUN_ENV --unset=QT_QPA_PLATFORM --unset=DISPLAY)
demo_copy("${db}")

run_env(0 LD_DEBUG=libs -- amendments --database "${db}" balance --request 1 --basis-type 0
        --next --next --prev)
if(err MATCHES "libquillon_gui|libQt6")
  message(FATAL_ERROR "the printed model loaded the windows:\n${err}")
endif()
set(upper "Базис: Демо.Поправки.Расходы\n  МаппингКлючей: КБК=КБК\n  МаппингСумм: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  СкрытыеКлючи: \n  МаппингКлючи: КБК=КБК\n  МаппингПараметры: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  базис не загружен\n  Операции:\n    1. \\[1\\] Школы и дороги \\(тип 3, показана\\)\n    2. \\[6\\] Оргтехника по новому коду \\(тип 2, показана\\)\n")
set(lower "Базис: Демо.Поправки.РасходыПоМероприятиям\n  МаппингКлючей: КБК=КБК\n  МаппингСумм: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  СкрытыеКлючи: Мероприятие\n  МаппингКлючи: КБК=КБК\n  МаппингПараметры: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  базис не загружен\n  Операции:\n    3. \\[7\\] Питание по мероприятиям \\(тип 2, показана\\)\n")
if(NOT out MATCHES "^${upper}${lower}Следующего базиса нет\n${upper}$")
  message(FATAL_ERROR "unexpected walk:\n${out}")
endif()

run(0 amendments --database "${db}" balance --request 1 --basis-type 0 --next
    --screenshot "${WORK}/o.png")
foreach(line "\nВид: TTruncTableOperationFormView\n" "\n  СписокОпераций \\(5\\) = "
             "\n  ПоказатьОперации\n  СкрытьОперации\n  ДвойнойКлик\n  УдалитьОперации\n  ПересчитатьОперацию\n"
             "\nСнимок записан: [^\n]*o.png \\(182×562, представление РеестрПоправок.ТаблицаБалансировкиПоправок.ПредставлениеРедакторСпискаОпераций\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()
file(READ "${WORK}/o.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "o.png is no PNG")
endif()

run(1 amendments --database "${db}" balance --request 99)
if(NOT err MATCHES "нет заявки 99")
  message(FATAL_ERROR "expected the missing request, got '${err}'")
endif()
run(1 amendments --database "${db}" balance --request 1 --basis-type 5)
if(NOT err MATCHES "нет базисов для типа базиса 5")
  message(FATAL_ERROR "expected the empty chain, got '${err}'")
endif()

# The workplace's entry "Операции заявки": the list in a tab of the workplace, over request 1.
run(0 workplace --database "${db}" --interface Демо.Интерфейс.СписокОпераций
    --screenshot "${WORK}/w.png")
foreach(line "\nВкладка: Операции заявки\n"
             "\nСнимок записан: [^\n]*w.png \\([0-9]+×[0-9]+, рабочее место, интерфейс Демо.Интерфейс.СписокОпераций\\)")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()
