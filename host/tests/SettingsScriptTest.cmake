# End to end: settings written by one quillon process are read by the next, and a stored script
# run by a third sets variables the program prints; a broken script fails naming its line.
# Called with -DQUILLON=<program> -DWORK=<scratch folder>.
include("${CMAKE_CURRENT_LIST_DIR}/ProgramTest.cmake")
set(settings "${WORK}/settings.xml")
file(WRITE "${WORK}/double.py" "v = args[1]\nv['Итог'] = v['Сумма'] * 2\nv.Кто = v.get('Имя', 'гость')\n")
file(WRITE "${WORK}/broken.py" "x = 1\ny = x / 0\n")

run(0 settings --settings "${settings}" put-script "Бюджет\\Скрипты" Удвоить "${WORK}/double.py")
run(0 settings --settings "${settings}" set "Бюджет\\Пользователи\\u" ТекущийБюджет integer 7)
run(0 settings --settings "${settings}" get "Бюджет\\Пользователи\\u" ТекущийБюджет)
if(NOT out STREQUAL "7\n")
  message(FATAL_ERROR "settings get printed '${out}'")
endif()
run(1 settings --settings "${settings}" get "Бюджет\\Пользователи\\u" Нет)

run(0 script --settings "${settings}" "Бюджет\\Скрипты" Удвоить Сумма=21 Имя=Анна)
if(NOT out MATCHES "Итог=42\n" OR NOT out MATCHES "Кто=Анна\n")
  message(FATAL_ERROR "script printed '${out}'")
endif()

run(0 settings --settings "${settings}" put-script "Бюджет\\Скрипты" Сломанный "${WORK}/broken.py")
run(1 script --settings "${settings}" "Бюджет\\Скрипты" Сломанный)
if(NOT err MATCHES "Сломанный\", строка 2: ZeroDivisionError")
  message(FATAL_ERROR "broken script reported '${err}'")
endif()
run(1 settings --settings "${settings}" list "..\\Бюджет")
file(REMOVE_RECURSE "${WORK}")
