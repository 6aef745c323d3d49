# End to end: a script written the way a user writes one, run by "quillon script --database",
# opens the demo budget layer through the facade, walks its records through CoreBase, changes
# one sum and saves; a run in a new process reads the change back, the other rows unchanged.
# Statements of LayersDataFlow roll back or commit on the demo database; Import joins the layer's
# current record under a name; Encoding answers base64.
# Scripts that call a member wrongly fail naming the script, the line and the member.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(db "${WORK}/demo/quillon.fdb")
set(folder "Бюджет\\Скрипты")

# A script stored under the folder from a file of the work folder.
function(store name text)
  file(WRITE "${WORK}/${name}.py" "${text}")
  run(0 settings --database "${db}" put-script "${folder}" ${name} "${WORK}/${name}.py")
endfunction()

demo_copy("${db}")

# A command that runs no script (the open of the code book, a layer without script controllers)
# maps neither the script engine's plug-in nor Python; the first script maps both. The dynamic
# loader lists every object it maps (LD_DEBUG=files).
function(expect_mapped expected)
  foreach(file libquillon_script libpython3)
    if(err MATCHES "file=[^\n]*${file}")
      set(mapped TRUE)
    else()
      set(mapped FALSE)
    endif()
    if(NOT mapped STREQUAL expected)
      message(FATAL_ERROR "${file} mapped: ${mapped}, expected ${expected}\n${err}")
    endif()
  endforeach()
endfunction()
run_env(0 LD_DEBUG=files -- open --database "${db}" Демо.Справочник.КБК)
if(NOT err MATCHES "file=[^\n]*libplatform[.]so")
  message(FATAL_ERROR "the loader listed no object it mapped:\n${err}")
endif()
expect_mapped(FALSE)

store(Прочитать [=[
# Печатает суммы 2025 года всех строк бюджета.
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
for запись in слой.ПолучитьОбъект():
    print(запись.Атрибут["ID"], запись.Атрибут["Наименование"], запись.Атрибут["Сумма2025"])
]=])

store(Прибавить [=[
# Прибавляет 1000 к сумме 2025 года строки «Субсидии библиотекам» и сохраняет слой.
import quillon

менеджер = quillon.layers_manager()
слой = менеджер.CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
строки = слой.ПолучитьОбъект()  # записи слоя — список библиотеки CoreBase
print("строк:", строки.Размер())
for запись in строки:
    if запись.Атрибут["Наименование"] == "Субсидии библиотекам":
        было = запись.Атрибут["Сумма2025"]
        запись.Атрибут["Сумма2025"] = было + 1000
        print("было:", было, "стало:", запись.Атрибут["Сумма2025"])
слой.Commit()
]=])

run_env(0 LD_DEBUG=files -- script --database "${db}" "${folder}" Прочитать)
expect_mapped(TRUE)
set(before "${out}")
if(NOT before MATCHES "Субсидии библиотекам 49200.0\n")
  message(FATAL_ERROR "the demo's row is not as the demo left it:\n${before}")
endif()
# Every library of the system is made: none is named as missing.
if(err MATCHES "Библиотеки скриптов")
  message(FATAL_ERROR "a library was not made:\n${err}")
endif()

run(0 script --database "${db}" "${folder}" Прибавить)
if(NOT out MATCHES "строк: 4\n" OR NOT out MATCHES "было: 49200.0 стало: 50200.0\n")
  message(FATAL_ERROR "the script printed:\n${out}\n${err}")
endif()

# A new process reads the saved sum from the database; every other row is as it was.
run(0 script --database "${db}" "${folder}" Прочитать)
set(after_out "${out}")
string(REPLACE "Субсидии библиотекам 50200.0" "Субсидии библиотекам 49200.0" after "${out}")
if(NOT out MATCHES "Субсидии библиотекам 50200.0\n" OR NOT after STREQUAL before)
  message(FATAL_ERROR "after the change:\n${out}\nbefore it:\n${before}")
endif()

# The host's ini file lists the libraries to make: only those, and an unknown one is named.
file(WRITE "${WORK}/only-core.ini" "[Scripts]\nLibraries=CoreBase\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QUILLON_INI=${WORK}/only-core.ini" "${QUILLON}"
                        script --database "${db}" "${folder}" Прочитать
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL after_out OR err MATCHES "Библиотеки скриптов")
  message(FATAL_ERROR "with CoreBase alone (exit ${rc}):\n${out}\n${err}")
endif()
file(WRITE "${WORK}/unknown.ini" "[Scripts]\nLibraries=CoreBase, Нечто\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QUILLON_INI=${WORK}/unknown.ini" "${QUILLON}"
                        script --database "${db}" "${folder}" Прочитать
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "Библиотеки скриптов не созданы: Нечто \\(класс библиотеки не известен\\)")
  message(FATAL_ERROR "with an unknown library (exit ${rc}):\n${out}\n${err}")
endif()
# A library named by a class identifier nobody registered: named once, with that reason.
file(WRITE "${WORK}/unregistered.ini"
     "[Scripts]\nLibraries=CoreBase, Нечто={6F1C2A3B-0000-4000-8000-00000000ABCD}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QUILLON_INI=${WORK}/unregistered.ini" "${QUILLON}"
                        script --database "${db}" "${folder}" Прочитать
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err MATCHES "Библиотеки скриптов не созданы: Нечто \\(класс не зарегистрирован\\)\n")
  message(FATAL_ERROR "with an unregistered library (exit ${rc}):\n${out}\n${err}")
endif()

# Calls that go wrong: the script, the line and the member are named.
store(ЧислоАргументов "x = 1\nCoreBase.ВозвестиВСтепень(2)\n")
run(1 script --database "${db}" "${folder}" ЧислоАргументов)
if(NOT err MATCHES "ЧислоАргументов\", строка 2: TypeError: CoreBase.ВозвестиВСтепень: неверное число аргументов 1 \\(обязательных 2, всего 2\\)")
  message(FATAL_ERROR "a wrong count reported:\n${err}")
endif()
store(НетЧлена "список = CoreBase.СоздатьСписок()\nсписок.Длина()\n")
run(1 script --database "${db}" "${folder}" НетЧлена)
if(NOT err MATCHES "НетЧлена\", строка 2: AttributeError: Неизвестный член \"Длина\" объекта типа CoreBase.Список")
  message(FATAL_ERROR "an unknown member reported:\n${err}")
endif()
store(ПустойОбъект "import quillon\n\nзапись = CoreBase.Сущность(None)\nзапись.Атрибут['Сумма2025']\n")
run(1 script --database "${db}" "${folder}" ПустойОбъект)
if(NOT err MATCHES "ПустойОбъект\", строка 4: Error: АБЛ: попытка вызвать метод у несуществующего объекта \\[Сущность.Атрибут\\]")
  message(FATAL_ERROR "a member on an empty object reported:\n${err}")
endif()
# LayersDataFlow: a statement rolled back leaves the sum; one committed changes it.
foreach(ending IN ITEMS ОтменитьИзменения ЗавершитьИзменения)
  store(Поток${ending} "
import quillon

слой = quillon.layers_manager().CreateLayerByAlias('Демо.Бюджет.Расходы')
слой.Open()
ид = [з.Атрибут['ID'] for з in слой.ПолучитьОбъект()
      if з.Атрибут['Наименование'] == 'Субсидии библиотекам'][0]
с = LayersDataFlow.ПолучитьСлойницу()
print(repr(с), с.НачатьИзменения())
print('запрос:', с.ОработатьЗапрос(
    'update LayerData set FLOATFIELD00 = FLOATFIELD00 + 7 where ID = %d' % int(ид)))
print('конец:', с.${ending}())
")
endforeach()
run(0 script --database "${db}" "${folder}" ПотокОтменитьИзменения)
if(NOT out MATCHES "<quillon.Object LayersDataFlow.Слойница> True\nзапрос: True\nконец: True\n")
  message(FATAL_ERROR "the rolled back statement printed:\n${out}\n${err}")
endif()
run(0 script --database "${db}" "${folder}" Прочитать)
if(NOT out STREQUAL after_out)
  message(FATAL_ERROR "a rolled back statement changed the data:\n${out}")
endif()
run(0 script --database "${db}" "${folder}" ПотокЗавершитьИзменения)
run(0 script --database "${db}" "${folder}" Прочитать)
string(REPLACE "Субсидии библиотекам 50207.0" "Субсидии библиотекам 50200.0" committed "${out}")
if(NOT out MATCHES "Субсидии библиотекам 50207.0\n" OR NOT committed STREQUAL after_out)
  message(FATAL_ERROR "after the committed statement:\n${out}")
endif()
# An alias no connection has: the error names it, not the statement, which does not run.
store(ПотокЧужойБазы "LayersDataFlow.ПолучитьСлойницу().ОработатьЗапрос('delete from LayerData', 'НетТакойБазы')\n")
run(1 script --database "${db}" "${folder}" ПотокЧужойБазы)
if(NOT err MATCHES "строка 1: Error: Не удалось получить объект доступа к БД для подключения НетТакойБазы" OR err MATCHES "delete")
  message(FATAL_ERROR "an unknown alias reported:\n${err}")
endif()
run(0 script --database "${db}" "${folder}" Прочитать)
if(NOT out MATCHES "Субсидии библиотекам 50207.0\n")
  message(FATAL_ERROR "after the refused statement:\n${out}")
endif()

# Versions: its constants, the versions service and the version locker of the running system.
store(Версии [=[
import quillon

print('опции:', Versions.опцКопироватьПодчиненныеСборки, Versions.опцКопироватьВерсии)
print('служба:', repr(Versions.Версионность()), repr(Versions.БлокировщикВерсий()),
      bool(Versions.БлокировщикВерсий()))
]=])
run(0 script --database "${db}" "${folder}" Версии)
if(NOT out MATCHES "опции: 1 2\nслужба: <quillon.Object Versions.Версии> <quillon.Object Versions.БлокировкиВерсий> True\n")
  message(FATAL_ERROR "Versions printed:\n${out}\n${err}")
endif()

# Import and Encoding.
store(ИмпортИКодировка [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias('Демо.Бюджет.Расходы')
слой.Open()
д = Import.Импорт().СоздатьДенормализованнуюСущность()
д.ДобавитьСущность('Док', слой)
print('док:', д.Атрибут['Док.Наименование'], д.АтрибутСуществует('Наименование'))
к = Encoding.Кодировщик()
print('base64:', к.КодироватьСтроку('abc'), к.ДекодироватьСтроку(к.КодироватьСтроку('Субсидии')))
]=])
run(0 script --database "${db}" "${folder}" ИмпортИКодировка)
if(NOT out MATCHES "док: [^\n]+ False\nbase64: YWJj Субсидии\n")
  message(FATAL_ERROR "Import and Encoding printed:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
