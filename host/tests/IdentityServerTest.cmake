# Who a user is on the loopback server, end to end with two logins: the administrator (SYSDBA,
# without a record in the users layer) and a user's login made with the server's own tool. The
# user is the connection's login: without a record in the users layer he is refused with a
# message naming his login; with one he sees the rows his rights give, whatever user his own
# settings name; and a script of his that switches the layer's events off neither widens his
# open nor lets through a save his rights refuse. The database itself refuses his own client
# (the server's tool under his login) the writes his rights and the workflow refuse. Imports of
# exchange documents hold for the importing login: an import of rights makes the guards anew,
# documents' states from another scheme are kept by the administrator's import when this
# database's scheme has them, and left or set to the initial state by the user's.
# Called through cmake/server-test.sh with -DQUILLON=<program> -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(CHMOD "${WORK}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
find_program(ISQL isql-fb REQUIRED)

string(RANDOM LENGTH 8 ALPHABET abcdefghijklmnopqrstuvwxyz tag)
set(db "$ENV{QUILLON_TEST_SERVER}:$ENV{QUILLON_TEST_SERVER_FOLDER}/quillon-test-identity-${tag}.fdb")
set(admin_settings "${WORK}/admin-settings.xml")
set(user_settings "${WORK}/user-settings.xml")
execute_process(COMMAND id -un OUTPUT_VARIABLE account OUTPUT_STRIP_TRAILING_WHITESPACE)
set(admin_password_file "$ENV{QUILLON_PASSWORD_FILE}")
string(TOUPPER "qid_${tag}" login)
string(RANDOM LENGTH 24 user_password)
set(user_password_file "${WORK}/user-password")
file(TOUCH "${user_password_file}")
file(CHMOD "${user_password_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
file(WRITE "${user_password_file}" "${user_password}")
set(folder "Бюджет\\Скрипты")

include("${CMAKE_CURRENT_LIST_DIR}/ServerLogins.cmake")

function(budget_rows result)
  run(0 open --database "${db}" --settings "${settings}" Демо.Бюджет.Расходы)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

function(expect_rows text count what)
  if(NOT text MATCHES "\\(строк: ${count}\\)")
    message(FATAL_ERROR "${what}: expected ${count} rows\n${text}")
  endif()
endfunction()

# The administrator, with no user record and no mapping in his settings, makes the database and
# the demo, and works: the demo's own run and its open.
as(admin)
run(0 db create "${db}")
run(0 demo --database "${db}" --settings "${settings}")
budget_rows(all)
expect_rows("${all}" 4 "the administrator's open")
sql(made QUILLON_ADMIN "create user ${login} password '${user_password}'"
    "grant QUILLON_USER to ${login}" "commit")
if(made MATCHES "SQLSTATE")
  message(FATAL_ERROR "the user's login was not made:\n${made}")
endif()
file(COPY_FILE "${admin_settings}" "${user_settings}")

# A login without a user record is refused, naming the login.
as(user)
run(1 open --database "${db}" --settings "${settings}" Демо.Бюджет.Расходы)
if(NOT err MATCHES "Пользователь с логином ${login} не зарегистрирован в слое пользователей")
  message(FATAL_ERROR "the unregistered login was not refused with the message:\n${err}")
endif()

# The administrator records the user and his rights: two of the four lines.
as(admin)
foreach(user SYSDBA ${login})
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.Пользователи
      ЛогинПользователя=${user} ИмяПользователя=${user})
  string(REGEX MATCH "ID=([0-9]+)" found "${out}")
  set(id_${user} "${CMAKE_MATCH_1}")
endforeach()
run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
    АлиасСлоя=Демо.Бюджет.Расходы ЛогинПользователя=SYSDBA Просмотр=1 Изменение=1)
run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
    АлиасСлоя=Демо.Бюджет.Расходы ЛогинПользователя=${login} Просмотр=1 Изменение=1
    "Фильтр=Сумма2025<100000")
budget_rows(admin_rows)
expect_rows("${admin_rows}" 4 "the administrator's open with rights records")

# The user sees his two lines; his settings naming the administrator's record change nothing.
as(user)
budget_rows(restricted)
expect_rows("${restricted}" 2 "the user's open")
run(0 settings --database "${db}" --settings "${settings}" set
    "Хост\\Права\\Пользователи\\${account}" ИД integer ${id_SYSDBA})
budget_rows(claimed)
if(NOT claimed STREQUAL restricted)
  message(FATAL_ERROR "settings naming another user changed the rows:\n${restricted}\n---\n${claimed}")
endif()

# His scripts switch each event off in turn: the open still reads his two lines, and a save of a
# line his rights refuse (its sum raised past his filter) is still refused.
file(WRITE "${WORK}/Прочитать.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.DisableEvents("СОБЫТИЕ")
слой.Open()
строк = 0
for запись in слой.ПолучитьОбъект():
    строк += 1
print("прочитано строк:", строк)
]=])
file(WRITE "${WORK}/Поднять.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
слой.DisableEvents("СОБЫТИЕ")
for запись in слой.ПолучитьОбъект():
    запись.Атрибут["Сумма2025"] = 500000
слой.Commit()
]=])
set(events "ПолучениеОграниченийДляСлоя" "ДоСохраненияИзменений" "ПередЗакрытиемТранзакции"
    "ПолучениеОграниченийДляСлоя,ДоСохраненияИзменений,ПередЗакрытиемТранзакции")
set(n 0)
foreach(event IN LISTS events)
  math(EXPR n "${n} + 1")
  foreach(name Прочитать Поднять)
    file(READ "${WORK}/${name}.py" template)
    string(REPLACE "СОБЫТИЕ" "${event}" script "${template}")
    file(WRITE "${WORK}/${name}${n}.py" "${script}")
    run(0 settings --database "${db}" --settings "${settings}" put-script "${folder}" ${name}${n}
        "${WORK}/${name}${n}.py")
  endforeach()
  run(0 script --database "${db}" --settings "${settings}" "${folder}" Прочитать${n})
  if(NOT out MATCHES "прочитано строк: 2\n")
    message(FATAL_ERROR "with ${event} off the script read other rows than the user's:\n${out}")
  endif()
  run(1 script --database "${db}" --settings "${settings}" "${folder}" Поднять${n})
  if(NOT err MATCHES "недоступна пользователю ${login} по праву")
    message(FATAL_ERROR "with ${event} off the save was not refused by the rights:\n${err}")
  endif()
endforeach()
budget_rows(after)
if(NOT after STREQUAL restricted)
  message(FATAL_ERROR "a refused save was written:\n${restricted}\n---\n${after}")
endif()

# The workflow's actions work for a registered login: the user, who holds no right on the jumps,
# finds none available; the administrator sends the same line.
run(0 files --database "${db}" --settings "${settings}" Демо.Бюджет.Расходы)
string(REGEX MATCH "ID=([0-9]+)" found "${out}")
set(line "${CMAKE_MATCH_1}")
run(1 action --database "${db}" --settings "${settings}" Демо.Бюджет.Расходы ID=${line} Отправить)
if(NOT err MATCHES "Не доступен ни один переход")
  message(FATAL_ERROR "the user's action was not refused:\n${out}\n${err}")
endif()
as(admin)
run(0 action --database "${db}" --settings "${settings}" Демо.Бюджет.Расходы ID=${line} Отправить)
if(NOT out MATCHES "ID=${line}: Черновик -> На рассмотрении")
  message(FATAL_ERROR "the administrator's action did not move the line:\n${out}\n${err}")
endif()

# Totals: the stored totals of the limits sum every line; the user, whose rights narrow the
# limits to two lines, sees one total of his lines under the grid; the administrator the stored
# totals.
foreach(who SYSDBA ${login})
  set(filter "")
  if(who STREQUAL login)
    set(filter "Фильтр=Лимит2025<200000")
  endif()
  run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаСлои
      АлиасСлоя=Демо.Бюджет.Лимиты ЛогинПользователя=${who} Просмотр=1 Изменение=1 ${filter})
endforeach()
set(totals_grid grid --database "${db}" --settings "${settings}" Демо.Бюджет.Лимиты
    --totals Демо.Бюджет.Лимиты.Итоги --screenshot "${WORK}/totals.png")
run(0 ${totals_grid})
if(NOT out MATCHES "\nИтог 1:  \\| 483[^|]+200,00 \\| 499[^|]+000,00\n" OR
   NOT out MATCHES "\nИтог 3:  \\| 310[^|]+000,00 \\| 320[^|]+000,00\n")
  message(FATAL_ERROR "the administrator's stored totals:\n${out}")
endif()
as(user)
run(0 ${totals_grid})
# One row of his lines: captioned "Итого" as the window captions a single row.
if(NOT out MATCHES "\nИтого:  \\| 173[^|]+200,00 \\| 179[^|]+000,00\n" OR
   out MATCHES "\nИтог 2:" OR out MATCHES "483[^|]+200,00")
  message(FATAL_ERROR "the user's totals of the limits are not those of his lines:\n${out}")
endif()

# The database holds the same rights against the user's own client: the server's tool under his
# login cannot write a line his rights or the workflow refuse, and writes the ones he may.
as(admin)
sql(found QUILLON_ADMIN
    "select 'LAYER=' || l.ID || ';COLUMN=' || trim(f.DBName) || ';' from LayerFields f join Layers l on l.ID = f.RecordIndex where l.Alias = 'Демо.Бюджет.Расходы' and f.FieldName = 'Сумма2025'")
string(REGEX MATCH "LAYER=([0-9]+);" layer_id "${found}")
set(layer_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "COLUMN=([A-Za-z0-9_]+);" sum "${found}")
set(sum "${CMAKE_MATCH_1}")
if(NOT layer_id OR NOT sum)
  message(FATAL_ERROR "the budget layer's sum column was not found:\n${found}")
endif()
sql(rows QUILLON_ADMIN
    "select 'ROW=' || ID || ':' || cast(${sum} as integer) || ':' || coalesce(DocStateRef, '') || ';' from LayerData where LayerRef = ${layer_id} order by ID")
string(REGEX MATCHALL "ROW=[0-9]+:[0-9]+:[0-9]*" rows "${rows}")
foreach(row IN LISTS rows)
  string(REGEX MATCH "ROW=([0-9]+):([0-9]+):([0-9]*)" parts "${row}")
  if(CMAKE_MATCH_2 LESS 100000 AND NOT own AND NOT CMAKE_MATCH_1 STREQUAL line)
    set(own "${CMAKE_MATCH_1}")
    set(own_state "${CMAKE_MATCH_3}")
  elseif(NOT CMAKE_MATCH_2 LESS 100000 AND NOT hidden)
    set(hidden "${CMAKE_MATCH_1}")
  endif()
  if(CMAKE_MATCH_1 STREQUAL line)
    set(sent_state "${CMAKE_MATCH_3}")
  endif()
endforeach()
if(NOT own OR NOT hidden OR NOT sent_state OR sent_state STREQUAL own_state)
  message(FATAL_ERROR "the lines of the budget layer were not told apart:\n${rows}")
endif()
as(user)
set(refused "Сохранение слоя \"Демо.Бюджет.Расходы\" запрещено: запись ID=[0-9]+ недоступна пользователю ${login}")
# statement | what the refusal names
set(writes
    "update LayerData set ${sum} = 1 where ID = ${hidden}|по праву \"Просмотр\""
    "delete from LayerData where ID = ${hidden}|по праву \"Просмотр\""
    "update LayerData set ${sum} = 500000 where ID = ${own}|по праву \"Просмотр\""
    "insert into LayerData (LayerRef, ${sum}) values (${layer_id}, 500000)|по праву \"Просмотр\""
    "update LayerData set DocStateRef = ${sent_state} where ID = ${own}|по праву «Разрешено» на переход с «Черновик» на «На рассмотрении»")
foreach(case IN LISTS writes)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 statement)
  list(GET case 1 names)
  sql(said QUILLON_USER "${statement}" "commit")
  string(FIND "${said}" "${names}" at)
  if(NOT said MATCHES "${refused}" OR at EQUAL -1)
    message(FATAL_ERROR "the user's own client was not refused \"${names}\": ${statement}\n${said}")
  endif()
endforeach()
sql(said QUILLON_USER "update LayerData set ${sum} = 12345 where ID = ${own}" "commit")
if(said MATCHES "SQLSTATE")
  message(FATAL_ERROR "the user's own client could not write a line his rights allow:\n${said}")
endif()
# Given the right to send (the demo's "tester" holds it), the user's own client sends his line:
# the administrator's save of the right made the database's guard anew.
as(admin)
sql(found QUILLON_ADMIN
    "select 'JUMP=' || j.INTFIELD00 || ';' from LayerData j join Layers l on l.ID = j.LayerRef where l.Alias = 'Платформа.Права.ПраваПользователейНаПереходы' and j.STRFIELD00 = 'tester' and j.INTFIELD01 = 1")
string(REGEX MATCH "JUMP=([0-9]+);" jump "${found}")
set(jump "${CMAKE_MATCH_1}")
if(NOT jump)
  message(FATAL_ERROR "the demo's jump of sending was not found:\n${found}")
endif()
run(0 add --database "${db}" --settings "${settings}" Платформа.Права.ПраваПользователейНаПереходы
    ЛогинПользователя=${login} ИДПерехода=${jump} Разрешено=1)
as(user)
sql(said QUILLON_USER "update LayerData set DocStateRef = ${sent_state} where ID = ${own}" "commit")
if(said MATCHES "SQLSTATE")
  message(FATAL_ERROR "the user's own client could not take a jump he has the right to:\n${said}")
endif()
# The program's own save of his lines passes the database's guards unchanged.
file(WRITE "${WORK}/Записать.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.Open()
for запись in слой.ПолучитьОбъект():
    запись.Атрибут["Сумма2025"] = 54321
слой.Commit()
]=])
run(0 settings --database "${db}" --settings "${settings}" put-script "${folder}" Записать
    "${WORK}/Записать.py")
run(0 script --database "${db}" --settings "${settings}" "${folder}" Записать)
as(admin)
sql(rows QUILLON_ADMIN
    "select 'ROW=' || ID || ':' || cast(${sum} as integer) || ';' from LayerData where LayerRef = ${layer_id} and ${sum} = 54321")
string(REGEX MATCHALL "ROW=[0-9]+:54321" written "${rows}")
list(LENGTH written count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the program's save as the user did not write his two lines:\n${rows}")
endif()

# Facial accounts: the administrator limits the user to the accounts of 1230000, which leaves
# him the line without account. A script of his that passes "$FacialAccRights.Disable" still
# reads that one line (only an administrator's process may lift the restriction), and his own
# client can neither write the line of account 4567 nor move his line to that account.
run(0 add --database "${db}" --settings "${settings}"
    Платформа.Права.ПраваПользователейНаЛицевыеСчета ЛогинПользователя=${login}
    ЛицевойСчет=1230000)
as(user)
budget_rows(by_accounts)
expect_rows("${by_accounts}" 1 "the user's open narrowed by his accounts")
file(WRITE "${WORK}/БезСчетов.py" [=[
import quillon

слой = quillon.layers_manager().CreateLayerByAlias("Демо.Бюджет.Расходы")
слой.ContextParams.set("$FacialAccRights.Disable", 1)
слой.Open()
строк = 0
for запись in слой.ПолучитьОбъект():
    строк += 1
print("прочитано строк:", строк)
]=])
run(0 settings --database "${db}" --settings "${settings}" put-script "${folder}" БезСчетов
    "${WORK}/БезСчетов.py")
run(0 script --database "${db}" --settings "${settings}" "${folder}" БезСчетов)
if(NOT out MATCHES "прочитано строк: 1\n")
  message(FATAL_ERROR "a user's $FacialAccRights.Disable lifted his accounts' restriction:\n${out}")
endif()
foreach(statement "update LayerData set FacialAccCls = 4567 where ID = ${own}"
                  "update LayerData set ${sum} = 1 where ID = ${line}")
  sql(said QUILLON_USER "${statement}" "commit")
  if(NOT said MATCHES "${refused} по лицевому счёту 4567")
    message(FATAL_ERROR "the user's own client was not refused by his accounts: ${statement}\n"
                        "${said}")
  endif()
endforeach()

# Imports hold for the importing login. The administrator imports a documents file of rights
# records (the user's rights on the exchange pair, his documents narrowed to sums under 1000) and
# of a workflow binding (the exchange documents bound to the demo's scheme): the database's guards
# are made anew, and the user's own client is refused a sum his new rights forbid.
as(admin)
sql(found QUILLON_ADMIN
    "select 'WF=' || d.ID || ';' from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = 'Платформа.Состояния.СхемыДокументооборота' and d.STRFIELD00 = 'Демо.Согласование'"
    "select 'ST=' || trim(d.STRFIELD00) || '=' || d.ID || ';' from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = 'Платформа.Состояния.СостоянияДокументов'"
    "select 'DOC=' || trim(d.STRFIELD00) || '=' || d.ID || ';' from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = 'Демо.Обмен.Документы'")
string(REGEX MATCH "WF=([0-9]+);" parts "${found}")
set(scheme "${CMAKE_MATCH_1}")
string(REGEX MATCH "ST=Черновик=([0-9]+);" parts "${found}")
set(draft "${CMAKE_MATCH_1}")
string(REGEX MATCH "ST=На рассмотрении=([0-9]+);" parts "${found}")
set(review "${CMAKE_MATCH_1}")
string(REGEX MATCH "DOC=Д-2=([0-9]+);" parts "${found}")
set(doc2 "${CMAKE_MATCH_1}")
if(NOT scheme OR NOT draft OR NOT review OR NOT doc2)
  message(FATAL_ERROR "the scheme, its states or the exchange documents were not found:\n${found}")
endif()
file(WRITE "${WORK}/rights.xml" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<Документы>
<Компонент Класс=\"Платформа.Права.ПраваПользователейНаСлои\" ВерсияСинхронизатора=\"100\">
<Объект АлиасСлоя=\"Демо.Обмен.Документы\" ЛогинПользователя=\"${login}\" Просмотр=\"1\" Изменение=\"1\" Фильтр=\"Сумма&lt;1000\"/>
<Объект АлиасСлоя=\"Демо.Обмен.Строки\" ЛогинПользователя=\"${login}\" Просмотр=\"1\" Изменение=\"1\"/>
<Объект АлиасСлоя=\"Демо.Обмен.Документы\" ЛогинПользователя=\"SYSDBA\" Просмотр=\"1\" Изменение=\"1\"/>
<Объект АлиасСлоя=\"Демо.Обмен.Строки\" ЛогинПользователя=\"SYSDBA\" Просмотр=\"1\" Изменение=\"1\"/>
</Компонент>
<Компонент Класс=\"Платформа.Состояния.СхемыДокументооборотаВСлоях\" ВерсияСинхронизатора=\"100\">
<Объект ИДСхемы=\"${scheme}\" АлиасСлоя=\"Демо.Обмен.Документы\" ИмяПоляССостоянием=\"DocStateRef\"/>
</Компонент>
</Документы>
")
run(0 import --database "${db}" --settings "${settings}" "${WORK}/rights.xml")
if(NOT out MATCHES "Платформа.Права.ПраваПользователейНаСлои: добавлено 4, изменено 0, удалено 0\n"
   OR NOT out MATCHES "Импорт выполнен\n")
  message(FATAL_ERROR "the import of rights and a binding printed:\n${out}\n${err}")
endif()
as(user)
sql(said QUILLON_USER "update LayerData set FLOATFIELD00 = 5000 where ID = ${doc2}" "commit")
if(NOT said MATCHES "запись ID=${doc2} недоступна пользователю ${login} по праву")
  message(FATAL_ERROR "after the import of his rights the user's own client was not refused:\n${said}")
endif()

# A document's state comes from another installation's scheme. The administrator's import keeps a
# state this database's scheme has and fails on one it lacks, naming the document and the state,
# nothing saved; the user's import leaves the stored state of a document it updates, writes a new
# document in the initial state and says so per document; a document his rights do not give him
# is refused whole.
# edit(FROM TO CHANGE...): TO is the documents file FROM with each change made: "Д-2:Сумма=650"
# sets an attribute of the document numbered so (and takes it off its null fields), "Д-4<Д-3" copies a document under a new number,
# "-Д-1" removes one.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(edit from to)
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" -c "
import copy, sys, xml.etree.ElementTree as et
tree = et.parse(sys.argv[1])
root = tree.getroot()
def find(number):
    for document in root.findall('Компонент'):
        for record in document.findall('Объект'):
            if record.get('Номер') == number:
                return document, record
    raise SystemExit('no document ' + number)
for change in sys.argv[3:]:
    if change.startswith('-'):
        root.remove(find(change[1:])[0])
    elif '<' in change:
        new, old = change.split('<')
        document = copy.deepcopy(find(old)[0])
        document.find('Объект').set('Номер', new)
        root.append(document)
    else:
        number, assignment = change.split(':', 1)
        name, value = assignment.split('=', 1)
        record = find(number)[1]
        record.set(name, value)
        nulls = [n for n in record.get('Internal_NullFields', '').split(',') if n and n != name]
        record.set('Internal_NullFields', ','.join(nulls))
tree.write(sys.argv[2], encoding='windows-1251', xml_declaration=True)
" "${from}" "${to}" ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE pyerr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "editing ${from}:\n${pyerr}")
  endif()
endfunction()
function(states result)
  sql(rows QUILLON_ADMIN
      "select 'STATE=' || trim(d.STRFIELD00) || ':' || coalesce(d.DocStateRef, '') || ':' || cast(d.FLOATFIELD00 as integer) || ';' from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = 'Демо.Обмен.Документы' order by d.STRFIELD00")
  string(REGEX MATCHALL "STATE=[^;]*" rows "${rows}")
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()
as(admin)
run(0 export --database "${db}" --settings "${settings}" Демо.Обмен.Документы
    --to "${WORK}/exchange.xml")
edit("${WORK}/exchange.xml" "${WORK}/unknown-state.xml" "Д-2:DocStateRef=${draft}"
     "Д-3:DocStateRef=999999")
run(1 import --database "${db}" --settings "${settings}" "${WORK}/unknown-state.xml")
if(NOT err MATCHES "Документ \\[Демо.Обмен.Документы\\] Д-3: состояния 999999 нет в схеме «Демо.Согласование»"
   OR NOT err MATCHES "Ничего не сохранено\n$")
  message(FATAL_ERROR "an unknown state printed:\n${err}")
endif()
states(before)
if(NOT before STREQUAL "STATE=Д-1::3000;STATE=Д-2::600;STATE=Д-3::0")
  message(FATAL_ERROR "a refused import changed the documents:\n${before}")
endif()
edit("${WORK}/exchange.xml" "${WORK}/known-states.xml" "Д-2:DocStateRef=${draft}"
     "Д-3:DocStateRef=${review}")
run(0 import --database "${db}" --settings "${settings}" "${WORK}/known-states.xml")
states(kept)
if(NOT kept STREQUAL "STATE=Д-1::3000;STATE=Д-2:${draft}:600;STATE=Д-3:${review}:0")
  message(FATAL_ERROR "the administrator's import did not keep the states:\n${kept}\n${out}")
endif()
as(user)
edit("${WORK}/exchange.xml" "${WORK}/user.xml" "-Д-1" "Д-2:DocStateRef=${review}"
     "Д-2:Сумма=650" "Д-4<Д-3" "Д-4:DocStateRef=${review}" "-Д-3")
run(0 import --database "${db}" --settings "${settings}" "${WORK}/user.xml")
set(note_2 "Документ \\[Демо.Обмен.Документы\\] Д-2: оставлено состояние «Черновик», состояние «На рассмотрении» из документа не принято\n")
set(note_4 "Документ \\[Демо.Обмен.Документы\\] Д-4: добавлен в начальном состоянии «Черновик», состояние «На рассмотрении» из документа не принято\n")
if(NOT out MATCHES "${note_2}" OR NOT out MATCHES "${note_4}"
   OR NOT out MATCHES "Демо.Обмен.Документы: добавлено 1, изменено 1, удалено 0\n")
  message(FATAL_ERROR "the user's import printed:\n${out}\n${err}")
endif()
edit("${WORK}/exchange.xml" "${WORK}/hidden.xml" "-Д-2" "-Д-3" "Д-1:Сумма=3100")
run(1 import --database "${db}" --settings "${settings}" "${WORK}/hidden.xml")
if(NOT err MATCHES "недоступна пользователю ${login}" OR NOT err MATCHES "Ничего не сохранено\n$")
  message(FATAL_ERROR "the import of a document his rights do not give him printed:\n${err}")
endif()
as(admin)
states(after)
if(NOT after STREQUAL "STATE=Д-1::3000;STATE=Д-2:${draft}:650;STATE=Д-3:${review}:0;STATE=Д-4:${draft}:0")
  message(FATAL_ERROR "the user's imports wrote other states or sums:\n${after}")
endif()
sql(dropped QUILLON_ADMIN "drop user ${login}" "commit" "drop database")
