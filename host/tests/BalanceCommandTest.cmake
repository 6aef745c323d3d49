# The balancing table's model as a new user tries it on a copy of the demo database: request 1
# on the expense chain, walked to the lower basis and past its end, each basis loaded and printed
# with its rows, mappings and the request's operations on it, without the window plug-in; the
# general balances and the basis grid drawn into a PNG; the operations-list form drawn over the
# lower basis; a request that is not there and an empty chain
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
set(upper "Базис: Демо.Поправки.Расходы\n  МаппингКлючей: КБК=КБК\n  МаппингСумм: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  СкрытыеКлючи: \n  МаппингКлючи: КБК=КБК\n  МаппингПараметры: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  Строки:\n(    [^\n]*\n)+  Операции:\n    1. \\[1\\] Школы и дороги \\(тип 3, показана\\)\n    2. \\[6\\] Оргтехника по новому коду \\(тип 2, показана\\)\n")
set(lower "Базис: Демо.Поправки.РасходыПоМероприятиям\n  МаппингКлючей: КБК=КБК\n  МаппингСумм: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  СкрытыеКлючи: Мероприятие\n  МаппингКлючи: КБК=КБК\n  МаппингПараметры: Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2\n  Строки:\n(    [^\n]*\n)+  Операции:\n    3. \\[7\\] Питание по мероприятиям \\(тип 2, показана\\)\n")
if(NOT out MATCHES "^${upper}${lower}Следующего базиса нет\n${upper}$")
  message(FATAL_ERROR "unexpected walk:\n${out}")
endif()
# Each basis is loaded: the schools' line of the expenses with operation 6's change, distributed
# whole to the measures below; the equipment line operation 6 adds, inserted by no stored row;
# the measures' line of the schools summed over its hidden measures.
foreach(line
    "\n    1: КБК=\"0702 0210100590 611\" \\| Сумма=125000.00 СуммаUpdBefore=0.00 СуммаEndBefore=125000.00 СуммаUpd=500.75 СуммаEnd=125500.75 СуммаUpdAfter=0.00 СуммаEndAfter=125500.75 СуммаDist=125000.00 СуммаNotDist=500.75 \\| "
    "\n    4: КБК=\"0113 0110100190 244\" \\| Сумма=- СуммаUpdBefore=0.00 СуммаEndBefore=0.00 СуммаUpd=12000.50 СуммаEnd=12000.50 СуммаUpdAfter=0.00 СуммаEndAfter=12000.50 СуммаDist=- СуммаNotDist=12000.50 \\| [^\n]* \\| Count=1 \\| CntRecFromNextBasis=- \\| ЗаписьВставлена=-\n"
    "\n    1: КБК=\"0702 0210100590 611\" \\| Сумма=125000.00 СуммаUpdBefore=0.00 СуммаEndBefore=125000.00 СуммаUpd=0.00 СуммаEnd=125000.00 СуммаUpdAfter=0.00 СуммаEndAfter=125000.00 \\| ")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()

# The general balances of the three planning years and the basis grid drawn with its group
# headers over their columns.
run(0 amendments --database "${db}" balance --request 1 --basis-type 0 --balances
    --screenshot "${WORK}/b.png")
foreach(line "\nОбщие остатки:\n  2026 Доходы=130000.00 Источники=70000.00 Расходы=213201.25 Остаток=-13201.25\n  2027 Доходы=133000.00 Источники=65000.00 Расходы=219000.25 Остаток=-21000.25\n  2028 Доходы=137000.00 Источники=60000.00 Расходы=225800.00 Остаток=-28800.00\n"
             "\nСнимок записан: [^\n]*b.png \\([0-9]+×[0-9]+, записей: 4\\)\n"
             "\nСуммаUpdBefore \\| Весенняя / Заявки до / Изменение суммы / 2026 год \\| "
             "\nСуммаUpd \\| Весенняя / Заявка №1 / Изменение суммы / 2026 год \\| "
             "\nСуммаEndAfter \\| Весенняя / Заявки после / Конечная сумма / 2026 год \\| "
             "\nСуммаNotDist \\| Весенняя / Не распределенная сумма / 2026 год \\| ")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()

run(0 amendments --database "${db}" balance --request 1 --basis-type 0 --next
    --list-screenshot "${WORK}/o.png")
foreach(line "\nВид: TTruncTableOperationFormView\n" "\n  СписокОпераций \\(5\\) = "
             "\n  ПоказатьОперации\n  СкрытьОперации\n  ДвойнойКлик\n  УдалитьОперации\n  ПересчитатьОперацию\n"
             "\nСнимок записан: [^\n]*o.png \\(182×562, представление РеестрПоправок.ТаблицаБалансировкиПоправок.ПредставлениеРедакторСпискаОпераций\\)\n")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no '${line}' in:\n${out}")
  endif()
endforeach()
foreach(picture b o)
  file(READ "${WORK}/${picture}.png" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${picture}.png is no PNG")
  endif()
endforeach()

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
