-- Demo metadata, written by `quillon demo` into a database that has no demo layers yet.
-- One block, so the metadata lands whole or not at all. IDs come from G_Shared.
--   * "Демо.Справочник.КБК": the reference book of budget classification codes;
--   * "Вид расходов": an enumeration;
--   * "Демо.Бюджет.Расходы": expenditure lines (КБК as a reference to the book, a name, the kind
--     and sums for three planning years);
--   * the system layers the layers manager reads: "Платформа.Свойства" (system properties, read at
--     start-up), the element types of law texts and their nestings ("Закон.ТекстыДокументов.":
--     Статья, Часть, Пункт) and the stored controller definitions: the pipeline "Демо.Конвейер"
--     (no steps) and the pipeline "Демо.Удвоение", whose steps read "Сумма" of its parameters by object
--     path, double it with the script controller "Демо.Удвоить" and write "Итог" back by object
--     path. The script itself lives in the settings (the demo stores it there).
--   * the handler connections of components ("Платформа.Компоненты."): the script controller
--     "Демо.ПослеОткрытия" runs on "ПослеОткрытияДанныхСлоя" of "Демо.Бюджет.Расходы" (its script
--     is in the settings too), and so does the has-files flag of its lines;
--   * the system layers of users, groups, memberships and rights schemas ("Платформа.Права."),
--     and of lock descriptions and lock schemas ("Платформа.Блокировки."), with the standard
--     empty lock schema;
--   * the stored layouts ("Платформа.Представления.Раскладки."): the layout "Демо.Раскладка"
--     of the border manager, a tool bar at the top ("NORTH"), the area "ОбластьДанных" in the
--     middle ("CENTER") and a status bar at the bottom ("SOUTH"); the layout "Демо.Разделитель"
--     of the split-pane manager, a list ("LEFT_MAIN") and a memo 120 wide ("RIGHT").
--   * the stored menus ("Платформа.Представления.Меню."): "Демо.Меню" with the items Файл (its
--     sub-menu "Демо.Меню.Файл": Открыть, Выход) and Справка.
--   * the tool panels ("Платформа.Интерфейсы.ПанелиИнструментов."): the group "Демо.Кнопки" of
--     the panel "Демо.Панель" with the buttons Сохранить and Обновить; and the enumeration
--     descriptions "Платформа.Слои.ОписанияПеречислений" over the enumerations table.
--   * declared views ("Платформа.Представления.ОписаниеПредставлений" and its layers, the styles
--     "Платформа.Стили."): the composite view "Демо.Представление.Расходы" (the label
--     "Заголовок" with "Расходы бюджета" over the grid "Грид", laid out by
--     "Демо.Раскладка.Расходы"), its style "Демо.Заголовок" of the sheet "Демо.Стили" inheriting
--     the global style "Демо.Надпись"; the button panel "Демо.Панель" of three buttons
--     ("Платформа.Представления.ПанелиКнопок.").
--   * a user interface ("Платформа.Интерфейсы.ОписаниеИнтерфейсов"): "Демо.Интерфейс.Расходы"
--     over that view, the budget layer as its "Модель", its start pipeline opening the layer and
--     binding it to the view's grid.
--   * the wizard interface "Платформа.Мастера.ИнтерфейсМастера" (a form over the frame
--     "Платформа.Мастера.РамкаМастера": help, the steps' area, the button panel) and the wizard
--     "Демо.Мастер.НоваяСтрока" ("Платформа.Мастера."): two steps over "Демо.Интерфейс.Расходы".
--   * workplaces ("Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест", its detail
--     "Интерфейсы"): "Демо.РабочееМесто" lists the expenditure lines, the reference book below
--     them, the layer designer "Демо.Интерфейс.ДизайнерСлоев", then the handbook of layers and
--     the enumeration editor of the library of forms (`quillon demo` registers it in the store of
--     servers); "Демо.РабочееМесто.Планирование" two top entries stored out of their order
--     ("Позиция" puts them in it), each with entries of its own; the interface
--     "Демо.Интерфейс.РабочееМесто" over the view "Демо.Представление.РабочееМесто" (a block tree
--     "Селектор"), "Демо.РабочееМесто" as its "Модель", its start pipeline filling the tree with
--     the workplace's interfaces.
--   * the document editor: its level view (the table editor, a grid, over the detail tabs), the
--     binds of its views with a layer, and "Демо.Интерфейс.РедакторДокументов" showing the change
--     requests "НСИ.Заявки.Заголовок" with a tab per detail.
--   * the eight system layers of document workflows ("Платформа.Состояния.") and the demo scheme
--     "Демо.Согласование" over "Демо.Бюджет.Расходы": states Черновик, На рассмотрении,
--     Утверждён, Отклонён; jumps Отправка, Утверждение, Отклонение and Возврат (a rejected line
--     goes back for review, so Черновик stays the one state no jump enters: a line without a state
--     starts there); the actions Отправить, Утвердить, Отклонить, Вернуть with their buttons;
--     the budget lines start as drafts.
--   * the history of transitions "Платформа.Состояния.ИсторияПереходов", the rights on jumps
--     (the demo users "SYSDBA", who may take every jump, and "tester", who may only send), the
--     object-bind layers ("Платформа.Компоненты.Соединения.") and the stored binds the state
--     controllers hang on every jump: the history record and the rights check.
--   * the same two users in the database's tables of rights (DBUsers, under the IDs of the
--     users' layer), the group "Плановый отдел" with "tester" in it, the two rights on layers
--     (DBRights 6 and 7 of object kind 14000000), the group's task-management right and SYSDBA's
--     direct data-change right on "Демо.Бюджет.Расходы".
--   * the facial-account rights ("Платформа.Права.ПраваПользователейНаЛицевыеСчета") of the demo
--     users "petrov" and "sidorov", the layers with generalized accounts and the accounts
--     handbook; the budget lines carry their facial accounts.
--   * the budget-classification tree ("Классификаторы.СтруктураБК."): its three levels, a hidden
--     kind of expenses, seven records with the bindings of two demo accounts, and the lines
--     "Демо.Бюджет.СтрокиБК" whose classification is chosen from that tree.
--   * the field-path picker of lock descriptions: the form "Платформа.Интерфейсы.ДеревоПолей.
--     Интерфейс" (a tree of a layer's fields and details over OK and Cancel) and the pipeline
--     "Платформа.Интерфейсы.ДеревоПолей.КонтроллерПоказаДереваАтрибутов" that shows it.
--   * the import schemes ("Платформа.Импорт."): the scheme "Демо.Импорт.Расходы" of two document
--     parities whose script controllers each add a row to "Демо.Импорт.Приемник".

SET TERM ^ ;

EXECUTE BLOCK AS
  DECLARE kinds INTEGER;
  DECLARE kbk INTEGER;
  DECLARE sections INTEGER;
  DECLARE budget INTEGER;
  DECLARE layer INTEGER;
  DECLARE c1 INTEGER;
  DECLARE c2 INTEGER;
  DECLARE c3 INTEGER;
  DECLARE c4 INTEGER;
  DECLARE pasm INTEGER;
  DECLARE pdefs INTEGER;
  DECLARE pstyle INTEGER;
  DECLARE x INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE steps INTEGER;
  DECLARE passing INTEGER;
  DECLARE pipeline INTEGER;
  DECLARE getter INTEGER;
  DECLARE setter INTEGER;
  DECLARE doubler INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE p3 INTEGER;
  DECLARE step INTEGER;
  DECLARE afteropen INTEGER;
  DECLARE hasfiles INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE demoLayout INTEGER;
  DECLARE uiDef INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE menus INTEGER;
  DECLARE menuItems INTEGER;
  DECLARE demoMenu INTEGER;
  DECLARE panelGroups INTEGER;
  DECLARE panelMembers INTEGER;
  DECLARE panels INTEGER;
  DECLARE panelButtons INTEGER;
  DECLARE demoGroup INTEGER;
  DECLARE demoPanel INTEGER;
  DECLARE demoSubMenu INTEGER;
  DECLARE wfjumps INTEGER;
  DECLARE wfstates INTEGER;
  DECLARE stateColumn INTEGER;
  DECLARE wfactions INTEGER;
  DECLARE wflinks INTEGER;
  DECLARE wf INTEGER;
  DECLARE draft INTEGER;
  DECLARE review INTEGER;
  DECLARE approved INTEGER;
  DECLARE rejected INTEGER;
  DECLARE jsend INTEGER;
  DECLARE japprove INTEGER;
  DECLARE jreject INTEGER;
  DECLARE jreturn INTEGER;
  DECLARE bindTypes INTEGER;
  DECLARE binds INTEGER;
  DECLARE bindNames INTEGER;
  DECLARE connections INTEGER;
  DECLARE connectionParams INTEGER;
  DECLARE jumpBindType INTEGER;
  DECLARE historyBindType INTEGER;
  DECLARE bindType INTEGER;
  DECLARE handlerName VARCHAR(250);
  DECLARE eventName VARCHAR(250);
  DECLARE bind INTEGER;
  DECLARE handler INTEGER;
  DECLARE connection INTEGER;
  DECLARE userRights INTEGER;
  DECLARE tester INTEGER;
  DECLARE reqHeader INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE vprops INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE vsettings INTEGER;
  DECLARE styles INTEGER;
  DECLARE ssettings INTEGER;
  DECLARE gstyles INTEGER;
  DECLARE sheet INTEGER;
  DECLARE labelKind INTEGER;
  DECLARE gridKind INTEGER;
  DECLARE caption INTEGER;
  DECLARE baseStyle INTEGER;
  DECLARE titleStyle INTEGER;
  DECLARE toolbars INTEGER;
  DECLARE buttons INTEGER;
  DECLARE panel INTEGER;
  DECLARE reqChanges INTEGER;
  DECLARE reqFields INTEGER;
  DECLARE facial INTEGER;
  DECLARE clsTree INTEGER;
  DECLARE clsBind INTEGER;
  DECLARE clsSchool INTEGER;
  DECLARE clsCulture INTEGER;
  DECLARE pictureColumn INTEGER;
  DECLARE pictureConnection INTEGER;
  DECLARE sideSchema INTEGER;
  DECLARE sidePicture INTEGER;
  DECLARE componentPassing INTEGER;
  DECLARE handlerConnections INTEGER;
  DECLARE limitTotals INTEGER;

  -- A layer of the data table; answers its ID.
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250), layerType INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, :layerType, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END

  -- A field at the end of the layer's fields; answers its ID.
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                            clsName VARCHAR(250), enumRef INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, EnumRef, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, :clsName,
              :enumRef, 0, 0, 0, :pos);
    RETURN id;
  END

  -- A row of the budget layer: the code's record and its text.
  DECLARE FUNCTION AddLine(budgetId INTEGER, code INTEGER, codeText VARCHAR(20),
                           name VARCHAR(200), kind INTEGER, sum1 DOUBLE PRECISION,
                           sum2 DOUBLE PRECISION, sum3 DOUBLE PRECISION) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD01, STRFIELD00, INTFIELD01,
                           FLOATFIELD00, FLOATFIELD01, FLOATFIELD02)
      VALUES (:id, :budgetId, :code, :codeText, :name, :kind, :sum1, :sum2, :sum3);
    RETURN id;
  END

  -- A stored controller definition (kind 0 a registered controller, 1 a pipeline, 2 a script).
  DECLARE FUNCTION AddController(layerId INTEGER, name VARCHAR(200), kind INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:id, :layerId, :name, :kind, 0);
    RETURN id;
  END

  -- A parameter of a controller definition (direction 0 in, 1 out, 2 both).
  DECLARE FUNCTION AddParam(layerId INTEGER, controllerId INTEGER, name VARCHAR(200),
                            direction INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :controllerId, :name, 'Variant', :direction, 0);
    RETURN id;
  END

  -- A controller hung by a stored bind (or another owner: the first row of the layer `binds` whose
  -- first text is `bindName`) on an event of one of its objects, with up to three parameters taken
  -- from a source ("" the bind's object, "Параметры" the event's, "Константа" a text); answers the
  -- connection.
  DECLARE FUNCTION AddBindHandler(binds INTEGER, controllers INTEGER, params INTEGER,
                                  connections INTEGER, connectionParams INTEGER,
                                  bindName VARCHAR(250), objectPath VARCHAR(100),
                                  eventName VARCHAR(100), controllerName VARCHAR(250),
                                  n1 VARCHAR(100), s1 VARCHAR(100), v1 VARCHAR(100),
                                  n2 VARCHAR(100), s2 VARCHAR(100), v2 VARCHAR(100),
                                  n3 VARCHAR(100), s3 VARCHAR(100), v3 VARCHAR(100))
    RETURNS INTEGER AS
    DECLARE bind INTEGER;
    DECLARE handler INTEGER;
    DECLARE connection INTEGER;
    DECLARE param INTEGER;
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :binds AND STRFIELD00 = :bindName INTO :bind;
    handler = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:handler, :controllers, :controllerName, 0, 0);
    connection = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
      VALUES (:connection, :connections, '', :objectPath, :bind, :eventName, :handler, 0);
    IF (n1 IS NOT NULL) THEN
    BEGIN
      param = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
        VALUES (:param, :params, :handler, :n1, 'Variant', 0, 0);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
        VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :param, :s1, :v1, 0);
    END
    IF (n2 IS NOT NULL) THEN
    BEGIN
      param = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
        VALUES (:param, :params, :handler, :n2, 'Variant', 0, 0);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
        VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :param, :s2, :v2, 0);
    END
    IF (n3 IS NOT NULL) THEN
    BEGIN
      param = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
        VALUES (:param, :params, :handler, :n3, 'Variant', 0, 0);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
        VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :param, :s3, :v3, 0);
    END
    RETURN connection;
  END

  -- "Демо.Параметры.ПоСлою" and what a layer parameter needs (a sub-function: the block is at
  -- its limit of contexts): the collection with its one layer parameter "$Layer", whose children
  -- are the chosen layer's keys and other data fields ("ДобавитьНеКлючи" in its parameter set);
  -- the header kinds of the register's states and dimensions; the layer kind's connections (it
  -- shows the chosen layer's name, drops its children when another layer is chosen, grows one
  -- child per field when its row is expanded); the row bind's connections (a child added to or
  -- removed from a parameter that has a row gets or loses its own row right below, the bind
  -- keeping the children's binds in its own "Кэш"); the collection's own (a parameter added at
  -- run time gets its row at the end of the panel the collection was shown in: "Представление",
  -- binds in "КэшСвязей"). Answers the layer of collections.
  DECLARE FUNCTION AddLayerParamsDemo RETURNS INTEGER AS
    DECLARE collections INTEGER;
    DECLARE kinds INTEGER;
    DECLARE structure INTEGER;
    DECLARE settings INTEGER;
    DECLARE collection INTEGER;
    DECLARE item INTEGER;
  BEGIN
    SELECT ID FROM Layers WHERE Alias = 'Платформа.ПараметрыОграничений.ОписаниеПараметров'
      INTO :collections;
    SELECT ID FROM Layers WHERE Alias = 'Платформа.ПараметрыОграничений.Параметр.Описание'
      INTO :kinds;
    SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
      INTO :structure;
    SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеНастроекСвойств'
      INTO :settings;
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03,
                           INTFIELD04, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD05)
      VALUES (GEN_ID(G_Shared, 1), :kinds, 'Платформа.ПараметрыОграничений.Параметр.Заголовок',
              'Заголовок', 'Заголовок', 0, 0, 0, 0, 0, 0, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03,
                           INTFIELD04, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD05)
      VALUES (GEN_ID(G_Shared, 1), :kinds, 'Платформа.ПараметрыОграничений.Параметр.ЗаголовокЗнач',
              'ЗаголовокЗнач', 'Заголовок со значением', 5, 0, 0, 0, 0, 0, 1);
    collection = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
      VALUES (:collection, :collections, 'Демо.Параметры.ПоСлою');
    item = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01, INTFIELD02)
      VALUES (:item, :structure, :collection, '$Layer', 'Фабрика',
              'Объект[Платформа.ПараметрыОграничений.Параметр.Слой]', 10, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :settings, :item, 'Имя', '$Layer');
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :settings, :item, 'Название', 'Слой');
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :settings, :item, 'НаборПараметров', 'ДобавитьНеКлючи=1');

    RETURN collections;
  END

  -- One more parameter of the controller a connection calls, with its source.
  DECLARE FUNCTION AddConnectionParam(params INTEGER, connectionParams INTEGER,
                                      connection INTEGER, name VARCHAR(100), source VARCHAR(100),
                                      sourceString VARCHAR(100)) RETURNS INTEGER AS
    DECLARE handler INTEGER;
    DECLARE param INTEGER;
  BEGIN
    SELECT INTFIELD01 FROM LayerData WHERE ID = :connection INTO :handler;
    param = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:param, :params, :handler, :name, 'Variant', 0, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :param, :source, :sourceString, 0);
    RETURN param;
  END

  -- A step of a pipeline: the controller definition it performs, its identifier and priority.
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END

  -- Where a step takes a parameter from: a source ("Параметры", "Константа" or a step) and its
  -- string.
  DECLARE FUNCTION AddPassing(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                              source VARCHAR(200), sourceString VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END

  -- A text row of a layer of layouts (a manager name or a constraint text); answers its ID.
  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END

  -- An item of a layout: its name, kind (0 control, 1 container, 2 area), element class, control
  -- source, constraint record and whether an area holds several controls.
  DECLARE FUNCTION AddLayoutItem(layerId INTEGER, layoutId INTEGER, name VARCHAR(250),
                                 kind INTEGER, cls VARCHAR(250), source VARCHAR(250),
                                 propertyId INTEGER, multiple INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                           STRFIELD02, INTFIELD03, INTFIELD10)
      VALUES (:id, :layerId, :layoutId, :name, :kind, :cls, :source, :propertyId, :multiple);
    RETURN id;
  END

  -- A state of a workflow scheme; answers its ИД, the code documents in it hold.
  DECLARE FUNCTION AddState(layerId INTEGER, schemeId INTEGER, name VARCHAR(200),
                            picture VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, STRFIELD01)
      VALUES (:id, :layerId, :name, :schemeId, :picture);
    RETURN id;
  END

  -- A jump of a workflow scheme between two states.
  DECLARE FUNCTION AddJump(layerId INTEGER, schemeId INTEGER, name VARCHAR(200),
                           fromState INTEGER, toState INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :name, :fromState, :toState, :schemeId);
    RETURN id;
  END

  -- An action of a workflow scheme with its button and the one jump it takes.
  DECLARE FUNCTION AddAction(layerId INTEGER, linkLayerId INTEGER, schemeId INTEGER,
                             name VARCHAR(200), note VARCHAR(200), icon VARCHAR(200),
                             buttonPos INTEGER, jumpId INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, STRFIELD01, STRFIELD02,
                           STRFIELD03, INTFIELD01, INTFIELD02, STRFIELD04, INTFIELD03, INTFIELD04)
      VALUES (:id, :layerId, :name, 0, :note, :icon, '', 0, 1, '', :buttonPos, :schemeId);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :linkLayerId, :id, :jumpId);
    RETURN id;
  END

  -- A row of the reference book.
  DECLARE FUNCTION AddCode(bookId INTEGER, code VARCHAR(20), name VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
      VALUES (:id, :bookId, :code, :name);
    RETURN id;
  END
  -- A field with its label, mask, default value, handler and formulas (NULL: none; the label
  -- defaults to the name); answers its ID.
  DECLARE FUNCTION AddFieldAs(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                              fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                              label VARCHAR(250), mask VARCHAR(250), defaultValue VARCHAR(250),
                              handler VARCHAR(250), formula1 VARCHAR(512),
                              formula2 VARCHAR(512)) RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, Mask, DefaultValue, HandlerName, Formula1,
                             Formula2, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (:id, :layerId, :name, COALESCE(:label, :name), :dbName, :fieldType, :fieldRole,
              :fieldSize, :mask, :defaultValue, :handler, :formula1, :formula2, 0, 0, 0, :pos);
    RETURN id;
  END

  -- A record of the budget-classification tree: its levels (0: not filled) and their names, the
  -- kind of expenses at its default 0, the name of the deepest level as the record's name; bound
  -- to the facial account `account` unless it is 0. Answers its ID.
  DECLARE FUNCTION AddClsRecord(treeId INTEGER, bindId INTEGER, section INTEGER, sub INTEGER,
                                article INTEGER, sectionName VARCHAR(250),
                                subName VARCHAR(250), articleName VARCHAR(250),
                                account INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03,
                           STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03)
      VALUES (:id, :treeId, :section, :sub, :article, 0, :sectionName, :subName, :articleName,
              COALESCE(:articleName, :subName, :sectionName));
    IF (account <> 0) THEN
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
        VALUES (GEN_ID(G_Shared, 1), :bindId, :account, :id);
    RETURN id;
  END

  -- Hangs the controller definition `controller` (parameter "Слой": the records offered) on the
  -- lines' choice of a budget-classification tree record; answers the connection.
  DECLARE FUNCTION AddTreeHandler(connections INTEGER, params INTEGER, controller INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :params, :controller, 'Слой', 'Variant', 0, 0);
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                           INTFIELD02)
      VALUES (:id, :connections, 'Слои:Демо.Бюджет.СтрокиБК', '', 0,
              'ПередПоказомСправочника', :controller, 0);
    RETURN id;
  END

  -- A row of a layer: a text, five integers and a sum in the first columns; answers its ID.
  DECLARE FUNCTION AddPlainRow(layerId INTEGER, s0 VARCHAR(250), i0 INTEGER, i1 INTEGER,
                               i2 INTEGER, i3 INTEGER, i4 INTEGER, f0 DOUBLE PRECISION)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02,
                           INTFIELD03, INTFIELD04, FLOATFIELD00)
      VALUES (:id, :layerId, :s0, :i0, :i1, :i2, :i3, :i4, :f0);
    RETURN id;
  END
BEGIN
  kinds = GEN_ID(G_Shared, 1);
  INSERT INTO Enums (ID, Name) VALUES (:kinds, 'Вид расходов');
  INSERT INTO EnumValues (ID, EnumRef, Val, Name)
    VALUES (GEN_ID(G_Shared, 1), :kinds, 1, 'Текущие');
  INSERT INTO EnumValues (ID, EnumRef, Val, Name)
    VALUES (GEN_ID(G_Shared, 1), :kinds, 2, 'Капитальные');

  -- The system fields of the layers (ID, LayerRef, RVersion, ...) come with their descriptions.
  kbk = AddLayer('Демо.Справочник.КБК', 'Коды бюджетной классификации', 1000000);
  x = AddField(:kbk, 'Код', 'STRFIELD00', 3, 1, 20, NULL, NULL);
  -- A code names one record of the book: its natural key.
  UPDATE LayerFields SET NaturalKey = 1 WHERE ID = :x;
  x = AddField(:kbk, 'Наименование', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  c1 = AddCode(:kbk, '0702 0210100590 611', 'Субсидии школам на выполнение задания');
  c2 = AddCode(:kbk, '0801 0810100590 611', 'Субсидии библиотекам');
  c3 = AddCode(:kbk, '0409 1210100010 244', 'Ремонт дорог местного значения');
  -- 0113 ...244 is the old code of office equipment, which no budget line uses any more (the
  -- purchase moved to ...242): request 1 deletes it from the book.
  x = AddCode(:kbk, '0113 0110100190 244', 'Закупка оргтехники');
  c4 = AddCode(:kbk, '0113 0110100190 242', 'Закупка оргтехники и программ');

  -- Sections and subsections: codes of two levels (mask 00.00) with their names, which the
  -- reference-book dialog shows as a tree; 0409 stands without its section.
  sections = AddLayer('Демо.Справочник.Разделы', 'Разделы и подразделы', 1000000);
  x = AddField(:sections, 'Код', 'STRFIELD00', 3, 1, 4, NULL, NULL);
  UPDATE LayerFields SET Mask = '00.00' WHERE ID = :x;
  x = AddField(:sections, 'Name', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  UPDATE LayerFields SET DisplayLabel = 'Наименование' WHERE ID = :x;
  x = AddCode(:sections, '0100', 'Общегосударственные вопросы');
  x = AddCode(:sections, '0102', 'Высшее должностное лицо');
  x = AddCode(:sections, '0113', 'Другие общегосударственные вопросы');
  x = AddCode(:sections, '0409', 'Дорожное хозяйство');
  x = AddCode(:sections, '0700', 'Образование');
  x = AddCode(:sections, '0701', 'Дошкольное образование');
  x = AddCode(:sections, '0702', 'Общее образование');

  budget = AddLayer('Демо.Бюджет.Расходы', 'Расходы бюджета', 1000000);
  -- "КБК" holds the record of the book; the grid shows it by its linked field "КодКБК", the
  -- book's "Код" kept beside it (its caption is "КБК" too), and hides the record itself
  -- (Hidden = 2: hidden in the grid only).
  layer = AddField(:budget, 'КБК', 'INTFIELD00', 13, 1, 0, 'Демо.Справочник.КБК', NULL);
  -- An object link (inclusion kind 1), as the link editor lists it.
  UPDATE LayerFields SET Hidden = 2, AggregationType = 1 WHERE ID = :layer;
  x = AddField(:budget, 'КодКБК', 'STRFIELD01', 3, 1, 20, NULL, NULL);
  UPDATE LayerFields SET LinkedField = :layer, LinkedName = 'Код', DisplayLabel = 'КБК'
    WHERE ID = :x;
  x = AddField(:budget, 'Наименование', 'STRFIELD00', 3, 2, 200, NULL, NULL);
  x = AddField(:budget, 'Вид', 'INTFIELD01', 8, 2, 0, NULL, :kinds);
  -- The sums of the three years are money (type 4), totalled below.
  x = AddField(:budget, 'Сумма2025', 'FLOATFIELD00', 4, 2, 0, NULL, NULL);
  x = AddField(:budget, 'Сумма2026', 'FLOATFIELD01', 4, 2, 0, NULL, NULL);
  x = AddField(:budget, 'Сумма2027', 'FLOATFIELD02', 4, 2, 0, NULL, NULL);
  -- "Значок": the name of the line's picture in the settings' collection "Грид"; the grid shows
  -- it as a picture column (connected below), not as text (Hidden = 2).
  x = AddField(:budget, 'Значок', 'STRFIELD02', 3, 2, 50, NULL, NULL);
  UPDATE LayerFields SET Hidden = 2 WHERE ID = :x;
  x = AddLine(:budget, :c1, '0702 0210100590 611', 'Субсидии школам на выполнение задания', 1,
              125000, 130000, 134500);
  x = AddLine(:budget, :c2, '0801 0810100590 611', 'Субсидии библиотекам', 1,
              48200, 49000, 50300);
  x = AddLine(:budget, :c3, '0409 1210100010 244', 'Ремонт дорог местного значения', 2,
              310000, 0, 150000);
  x = AddLine(:budget, :c4, '0113 0110100190 242', 'Закупка оргтехники', 1, 27500, 27500, 28000);
  UPDATE LayerData SET STRFIELD02 = 'Принят'
    WHERE LayerRef = :budget AND STRFIELD01 IN ('0702 0210100590 611', '0801 0810100590 611');
  UPDATE LayerData SET STRFIELD02 = 'Внимание'
    WHERE LayerRef = :budget AND STRFIELD01 = '0409 1210100010 244';
  UPDATE LayerData SET STRFIELD02 = 'Отклонён'
    WHERE LayerRef = :budget AND STRFIELD01 = '0113 0110100190 242';

  -- "Демо.Бюджет.Лимиты": the limits of the budget lines, money sums (type 4) for two years, with
  -- one control rule every row passes; its grid form offers the sums and the control check.
  layer = AddLayer('Демо.Бюджет.Лимиты', 'Лимиты бюджета', 1000000);
  x = AddField(:layer, 'КБК', 'INTFIELD00', 13, 1, 0, 'Демо.Справочник.КБК', NULL);
  UPDATE LayerFields SET Hidden = 2, AggregationType = 1 WHERE ID = :x;
  x = AddField(:layer, 'КодКБК', 'STRFIELD00', 3, 1, 20, NULL, NULL);
  UPDATE LayerFields SET LinkedName = 'Код', DisplayLabel = 'КБК',
      LinkedField = (SELECT ID FROM LayerFields WHERE RecordIndex = :layer AND FieldName = 'КБК')
    WHERE ID = :x;
  x = AddField(:layer, 'Лимит2025', 'FLOATFIELD00', 4, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Лимит2026', 'FLOATFIELD01', 4, 2, 0, NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :c1, '0702 0210100590 611', 125000, 130000);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :c2, '0801 0810100590 611', 48200, 49000);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :c3, '0409 1210100010 244', 310000, 320000);
  INSERT INTO LayerControlRules (ID, RecordIndex, ControlRule, ControlMessage, SoftControl)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Лимит2026 >= Лимит2025',
            'Лимит 2026 года меньше лимита 2025 года', 0);
  -- The limits are totalled ("SUM": the sums of the chosen lines go under their columns), and a
  -- line carries its change status (1 added, 2 changed, 3 deleted), hidden in the grid, which
  -- colours the line's cells by it while the layer's changes are shown.
  UPDATE LayerFields SET AggregateFunc = 'SUM'
    WHERE RecordIndex = :layer AND FieldName IN ('Лимит2025', 'Лимит2026');
  x = AddField(:layer, '_History_UpdateStatus', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  UPDATE LayerFields SET Hidden = 2 WHERE ID = :x;
  UPDATE LayerData SET INTFIELD01 = 1 WHERE LayerRef = :layer AND STRFIELD00 = '0702 0210100590 611';
  UPDATE LayerData SET INTFIELD01 = 2 WHERE LayerRef = :layer AND STRFIELD00 = '0409 1210100010 244';

  -- "Демо.Бюджет.Лимиты.Итоги": the totals of the limits, of all lines and by kind of spending;
  -- its rows are shown under the limits' money columns of the same names.
  limitTotals = AddLayer('Демо.Бюджет.Лимиты.Итоги', 'Итоги лимитов бюджета', 1000000);
  x = AddField(:limitTotals, 'Итог', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:limitTotals, 'Лимит2025', 'FLOATFIELD00', 4, 2, 0, NULL, NULL);
  x = AddField(:limitTotals, 'Лимит2026', 'FLOATFIELD01', 4, 2, 0, NULL, NULL);
  UPDATE LayerFields SET AggregateFunc = 'SUM'
    WHERE RecordIndex = :limitTotals AND FieldName IN ('Лимит2025', 'Лимит2026');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :limitTotals, 'Всего', 483200, 499000);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :limitTotals, 'Текущие', 173200, 179000);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00, FLOATFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :limitTotals, 'Капитальные', 310000, 320000);

  -- System properties, read by the layers manager when it starts.
  layer = AddLayer('Платформа.Свойства', 'Свойства системы', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'Ключ', 'STRFIELD00', 3, 1, 200, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Демо.Бюджет', 'Бюджет района на 2025–2027 годы');

  -- Stored controller definitions (system layers, type 99000000): "System.Controllers" reads them for names not registered.
  layer = AddLayer('Платформа.Контроллеры.ОписаниеКонтроллеров', 'Описания контроллеров', 99000000);
  controllers = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  -- The definition lists read their rows through "ИД".
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Вид', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отладка', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  -- A pipeline (kind 1) without steps: it gives back the parameters it was called with.
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Демо.Конвейер', 1, 0);
  -- The control results the checks of jumps leave in the document editor: the demo has no
  -- document editor, so the two are pipelines without steps (the checks run, nothing is shown).
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer,
            'Платформа.Интерфейсы.РедакторДокументов.Слои.ПроставитьРезультатыКонтроляВДокументе', 1, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer,
            'Платформа.Интерфейсы.РедакторДокументов.Слои.ПроставитьРезультатыКонтроляВДокументеЧерезДатаСет', 1, 0);

  layer = AddLayer('Платформа.Контроллеры.ОписаниеПараметров', 'Параметры контроллеров', 99000000);
  params = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  -- The definition lists read their rows through "ИД".
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДКонтроллера', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Тип', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Направление', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ПоУмолчанию', 'STRFIELD02', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Обязательный', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера', 'Шаги конвейеров', 99000000);
  steps = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  -- The definition lists read their rows through "ИД".
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДКонтроллера', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Идентификатор', 'STRFIELD00', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Приоритет', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Условие', 'STRFIELD01', 3, 2, 200, NULL, NULL);

  layer = AddLayer('Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров', 'Передача параметров шагов', 99000000);
  passing = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  -- The definition lists read their rows through "ИД".
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДДействия', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПараметра', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяИсточника', 'STRFIELD00', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'СтрокаИсточника', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Направление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяКонвертера', 'STRFIELD02', 3, 2, 200, NULL, NULL);

  -- "Демо.Удвоение": Итог = Сумма * 2, in three steps. The registered controllers the steps
  -- perform are described with their parameters, like the script controller.
  getter = AddController(:controllers, 'Платформа.ПолучитьОбъект', 0);
  p1 = AddParam(:params, :getter, 'ИсходныйОбъект', 0);
  p2 = AddParam(:params, :getter, 'Маршрут', 0);
  x = AddParam(:params, :getter, 'Значение', 1);
  doubler = AddController(:controllers, 'Демо.Удвоить', 2);
  p3 = AddParam(:params, :doubler, 'Значение', 0);
  x = AddParam(:params, :doubler, 'Результат', 1);
  pipeline = AddController(:controllers, 'Демо.Удвоение', 1);
  step = AddStep(:steps, :pipeline, :getter, 'Чтение', 30);
  x = AddPassing(:passing, :step, :p1, 'Параметры', '');
  x = AddPassing(:passing, :step, :p2, 'Константа', 'Сумма');
  step = AddStep(:steps, :pipeline, :doubler, 'Удвоение', 20);
  x = AddPassing(:passing, :step, :p3, 'Чтение', 'Значение');
  setter = AddController(:controllers, 'Платформа.ЗаписатьОбъект', 0);
  p1 = AddParam(:params, :setter, 'ИсходныйОбъект', 0);
  p2 = AddParam(:params, :setter, 'Маршрут', 0);
  p3 = AddParam(:params, :setter, 'Значение', 0);
  step = AddStep(:steps, :pipeline, :setter, 'Запись', 10);
  x = AddPassing(:passing, :step, :p1, 'Параметры', '');
  x = AddPassing(:passing, :step, :p2, 'Константа', 'Итог');
  x = AddPassing(:passing, :step, :p3, 'Удвоение', 'Результат');

  -- The errors interface of transitions: a pipeline whose one step shows the errors of the
  -- document contexts in the errors window and writes its answer into the pipeline's parameters.
  handler = AddController(:controllers, 'Платформа.Состояния.Ошибки.ПоказатьОкноОшибок', 0);
  p1 = AddParam(:params, :handler, 'Параметры', 0);
  pipeline = AddController(:controllers, 'Платформа.Состояния.Ошибки.СоздатьИПоказатьИнтерфейсОшибок', 1);
  step = AddStep(:steps, :pipeline, :handler, 'Окно', 10);
  x = AddPassing(:passing, :step, :p1, 'Параметры', '');

  -- Users, groups and memberships (system layers): the users-and-groups service reads them.
  layer = AddLayer('Платформа.Права.Пользователи', 'Пользователи', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ЛогинПользователя', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:layer, 'ИмяПользователя', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'ФамилияПользователя', 'STRFIELD02', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'ОтчествоПользователя', 'STRFIELD03', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Примечание', 'STRFIELD04', 3, 2, 200, NULL, NULL);

  layer = AddLayer('Платформа.Права.Группы', 'Группы пользователей', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяГруппы', 'STRFIELD00', 3, 1, 200, NULL, NULL);

  layer = AddLayer('Платформа.Права.ГруппыПользователей', 'Членство в группах', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'СсылкаНаПользователя', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'СсылкаНаГруппу', 'INTFIELD01', 1, 1, 0, NULL, NULL);

  -- The rights users and groups hold on layers (system layers): a layer with no rows here is
  -- open to everyone; once a row names it, each user sees and changes only what the rows allow.
  layer = AddLayer('Платформа.Права.ПраваПользователейНаСлои', 'Права пользователей на слои', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ЛогинПользователя', 'STRFIELD01', 3, 1, 100, NULL, NULL);
  x = AddField(:layer, 'Просмотр', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Изменение', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Прикрепление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Открепление', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отклонение', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Фильтр', 'STRFIELD02', 3, 2, 1000, NULL, NULL);

  layer = AddLayer('Платформа.Права.ПраваГруппНаСлои', 'Права групп на слои', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяГруппы', 'STRFIELD01', 3, 1, 200, NULL, NULL);
  x = AddField(:layer, 'Просмотр', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Изменение', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Прикрепление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Открепление', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отклонение', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Фильтр', 'STRFIELD02', 3, 2, 1000, NULL, NULL);

  layer = AddLayer('Платформа.Права.Схемы', 'Схемы прав', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 1, 200, NULL, NULL);

  -- Lock descriptions and lock schemas (system layers); their lists read the rows through "ИД".
  layer = AddLayer('Платформа.Блокировки.ОписанияБлокировок', 'Описания блокировок', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'СсылкаНаСлой', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'НаименованиеБлокировки', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'Примечание', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Порядок', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДВладельца', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD02', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Блокировки.ОписаниеБлокировокПолей', 'Блокировки полей', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДБлокировки', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ПолеСлоя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ДействиеБлокировки', 'INTFIELD01', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Блокировки.ОписаниеБлокировокОпераций', 'Блокировки операций', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДБлокировки', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ДействиеСлоя', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ДействиеБлокировки', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ПутьКСлою', 'STRFIELD00', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Блокировки.Схемы', 'Схемы блокировок', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСхемы', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок');

  layer = AddLayer('Платформа.Блокировки.БлокировкиВСхеме', 'Блокировки в схемах', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДБлокировки', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  -- Handler connections of components: an object name "Слои:<alias>" and an empty path hang the
  -- controller on the layer itself; no parameter passing is described, the event's own
  -- parameters ("Слой") reach the script.
  afteropen = AddController(:controllers, 'Демо.ПослеОткрытия', 2);
  x = AddParam(:params, :afteropen, 'Слой', 0);
  layer = AddLayer('Платформа.Компоненты.ОписаниеПодключенийОбработчиков', 'Подключения обработчиков', 99000000);
  handlerConnections = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяОбъекта', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПутьКОбъекту', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяТочкиПодключения', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДКонтроллера', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Тип', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Слои:Демо.Бюджет.Расходы', '', 0,
            'ПослеОткрытияДанныхСлоя', :afteropen, 0);
  -- The has-files flag of the budget lines ("AttachedFiles", a field every data layer carries, not
  -- stored) is computed by the system's controller whenever the lines are read.
  hasfiles = AddController(:controllers,
    'Платформа.ПрикрепленныеФайлы.ВычислитьЗначениеПоляЕстьФайлыДляСлоя', 0);
  x = AddParam(:params, :hasfiles, 'Слой', 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Слои:Демо.Бюджет.Расходы', '', 0,
            'ПослеОткрытияДанныхСлоя', :hasfiles, 0);

  layer = AddLayer('Платформа.Компоненты.ОписаниеПередачиПараметров', 'Передача параметров обработчикам', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПодключения', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПараметра', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяИсточника', 'STRFIELD00', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'СтрокаИсточника', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  x = AddField(:layer, 'Направление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяКонвертера', 'STRFIELD02', 3, 2, 200, NULL, NULL);
  componentPassing = layer;
  -- The budget layer's grid gets a picture column over "Значок" from the collection "Грид" of
  -- the settings ("Платформа.Слои.Грид.ДобавитьКолонкуСКартинкой" on "ПослеНастройкиГрида"),
  -- after "Вид" (position 4 among the grid's columns, the hidden ones counted), 60 pixels wide;
  -- the event's "Слой" and "Грид" are passed on.
  pictureColumn = AddController(:controllers, 'Платформа.Слои.Грид.ДобавитьКолонкуСКартинкой', 0);
  pictureConnection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:pictureConnection, :handlerConnections, 'Слои:Демо.Бюджет.Расходы', '', 0,
            'ПослеНастройкиГрида', :pictureColumn, 0);
  p1 = AddParam(:params, :pictureColumn, 'Модель', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Параметры', 'Слой');
  p1 = AddParam(:params, :pictureColumn, 'Грид', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Параметры', 'Грид');
  p1 = AddParam(:params, :pictureColumn, 'ПолеСНазваниемКартинки', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Константа', 'Значок');
  p1 = AddParam(:params, :pictureColumn, 'ПутьККартинкам', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Константа',
                 '%root%\Ресурсы\Наборы картинок\Грид');
  p1 = AddParam(:params, :pictureColumn, 'Позиция', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Константа', '4');
  p1 = AddParam(:params, :pictureColumn, 'Ширина', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Константа', '60');
  -- The state of each line by name in the column "Состояние документа": the scheme is passed by
  -- its name, the event's "Слой" and "Грид" are passed on.
  stateColumn = AddController(:controllers,
    'Платформа.Состояния.ДобавитьПолеРазыменовкиПоСостоянию', 0);
  pictureConnection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:pictureConnection, :handlerConnections, 'Слои:Демо.Бюджет.Расходы', '', 0,
            'ПослеНастройкиГрида', :stateColumn, 0);
  p1 = AddParam(:params, :stateColumn, 'Слой', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Параметры', 'Слой');
  p1 = AddParam(:params, :stateColumn, 'Грид', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Параметры', 'Грид');
  p1 = AddParam(:params, :stateColumn, 'СхемаСостояний', 0);
  x = AddPassing(:componentPassing, :pictureConnection, :p1, 'Константа', 'Демо.Согласование');

  -- Side pictures of document grids (system layers): a schema by its "Название", its pictures by
  -- "Позиция". The schema "Демо.Документы" has one picture, the attached files' icon: its images
  -- are the collection "Файлы" of the settings, its index comes from the has-files field.
  layer = AddLayer('Платформа.Представления.БоковыеКартинки.Схемы', 'Схемы боковых картинок', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  sideSchema = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:sideSchema, :layer, 'Демо.Документы');
  layer = AddLayer('Платформа.Представления.БоковыеКартинки.Картинки', 'Боковые картинки', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Позиция', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'СсылкаНаСхему', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  sidePicture = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:sidePicture, :layer, 'ПрикрепленныеФайлы', 1, :sideSchema);
  -- Its handlers hang on the picture itself (no object, no path; "ИДЗаголовка" is the picture).
  handler = AddController(:controllers, 'Платформа.Интерфейсы.РедакторДокументов.ПолучитьКартинкиИзРеестра', 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:connection, :handlerConnections, '', '', :sidePicture, 'ПолучитьКоллекциюКартинок', :handler, 0);
  p1 = AddParam(:params, :handler, 'ПутьВРеестре', 0);
  x = AddPassing(:componentPassing, :connection, :p1, 'Константа',
                 '%root%\Ресурсы\Наборы картинок\Файлы');
  handler = AddController(:controllers,
    'Платформа.Интерфейсы.РедакторДокументов.ПолучитьИндексКартинкиДляПрикрепленныхФайлов', 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :handlerConnections, '', '', :sidePicture, 'ПолучитьИндексКартинки', :handler, 0);
  x = AddParam(:params, :handler, 'Грид', 0);
  -- Layer descriptions of the components: none yet; the layers manager looks a layer's handler
  -- connections up here too.
  layer = AddLayer('Платформа.Слои.ОписанияСлоев', 'Описания слоёв', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  -- Stored layouts (system layers): "System.LayoutsDef" hands out a layout by its "Имя"; a size
  -- or alignment left null is not given.
  layer = AddLayer('Платформа.Представления.Раскладки.ОписаниеРаскладок', 'Раскладки', 99000000);
  layouts = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИДРаскладчика', 'INTFIELD00', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки', 'Компоненты раскладок', 99000000);
  layoutItems = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДРаскладки', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ТипЭлемента', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'КлассЭлемента', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Источник', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДРаскладкиКонтейнера', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСвойстваРаскладки', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'МинимальнаяШирина', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'МинимальнаяВысота', 'INTFIELD05', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'МаксимальнаяШирина', 'INTFIELD06', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'МаксимальнаяВысота', 'INTFIELD07', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'РекомендуемаяШирина', 'INTFIELD08', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'РекомендуемаяВысота', 'INTFIELD09', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'МножественнаяОбласть', 'INTFIELD10', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ВыравниваниеПоГоризонтали', 'FLOATFIELD00', 2, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ВыравниваниеПоВертикали', 'FLOATFIELD01', 2, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.Раскладки.ОписаниеРаскладчиков', 'Раскладчики', 99000000);
  managers = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 1, 250, NULL, NULL);

  layer = AddLayer('Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков', 'Свойства раскладчиков', 99000000);
  properties = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ЗначениеСвойства', 'STRFIELD00', 3, 2, 250, NULL, NULL);

  -- "Демо.Раскладка": a tool bar, the data area and a status bar of the border manager.
  demoLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:demoLayout, :layouts, 'Демо.Раскладка',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :demoLayout, 'ПанельИнструментов', 0, 'TToolBar', 'Фабрика',
                    AddText(:properties, 'NORTH'), NULL);
  x = AddLayoutItem(:layoutItems, :demoLayout, 'ОбластьДанных', 2, NULL, NULL,
                    AddText(:properties, 'CENTER'), 0);
  x = AddLayoutItem(:layoutItems, :demoLayout, 'СтрокаСостояния', 0, 'TStatusBar', 'Фабрика',
                    AddText(:properties, 'SOUTH'), NULL);

  -- "Демо.Разделитель": a list and a memo side by side in a split pane; the list is the main
  -- one (it takes what the memo, 120 wide, leaves) and the bar carries the collapse button.
  demoLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:demoLayout, :layouts, 'Демо.Разделитель',
            AddText(:managers, 'Платформа.Представления.РаскладчикДвойнойПанели'));
  x = AddLayoutItem(:layoutItems, :demoLayout, 'Список', 0, 'TListBox', 'Фабрика',
                    AddText(:properties, 'LEFT_MAIN'), NULL);
  x = AddLayoutItem(:layoutItems, :demoLayout, 'Заметки', 0, 'TMemo', 'Фабрика',
                    AddText(:properties, 'RIGHT'), NULL);
  UPDATE LayerData SET INTFIELD08 = 120 WHERE ID = :x;

  -- Stored menus (system layers): a menu by its "Название", its items ordered by "Позиция", an
  -- item's "ИДПодменю" naming the menu whose items form its sub-menu. "Демо.Меню": "Файл" with
  -- the sub-menu "Демо.Меню.Файл" (Открыть, Выход), then "Справка".
  layer = AddLayer('Платформа.Представления.Меню.ОписаниеМеню', 'Меню', 99000000);
  menus = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 1, 250, NULL, NULL);

  layer = AddLayer('Платформа.Представления.Меню.ОписаниеЭлементовМеню', 'Элементы меню', 99000000);
  menuItems = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДМеню', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПодменю', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Позиция', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяМеню', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяПодменю', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Текст', 'STRFIELD03', 3, 2, 250, NULL, NULL);

  demoMenu = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:demoMenu, :menus, 'Демо.Меню');
  demoSubMenu = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:demoSubMenu, :menus, 'Демо.Меню.Файл');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD03)
    VALUES (GEN_ID(G_Shared, 1), :menuItems, :demoMenu, :demoSubMenu, 1, 'Файл', 'Файл');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD03)
    VALUES (GEN_ID(G_Shared, 1), :menuItems, :demoMenu, NULL, 2, 'Справка', 'Справка');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD03)
    VALUES (GEN_ID(G_Shared, 1), :menuItems, :demoSubMenu, NULL, 1, 'Открыть', 'Открыть...');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD03)
    VALUES (GEN_ID(G_Shared, 1), :menuItems, :demoSubMenu, NULL, 2, 'Выход', 'Выход');

  -- Tool panels (system layers): a group by its "Name", its panels through the membership
  -- layer, a panel's buttons by "ИдПанели" ordered by "Индекс".
  layer = AddLayer('Платформа.Интерфейсы.ПанелиИнструментов.Группы', 'Группы панелей инструментов', 99000000);
  panelGroups = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Name', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'Note', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Интерфейсы.ПанелиИнструментов.Группы.Состав', 'Состав групп панелей инструментов', 99000000);
  panelMembers = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДГруппы', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИдПанели', 'INTFIELD01', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Интерфейсы.ПанелиИнструментов.Панели', 'Панели инструментов', 99000000);
  panels = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Name', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'Note', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Интерфейсы.ПанелиИнструментов.Компоненты', 'Кнопки панелей инструментов', 99000000);
  panelButtons = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИдПанели', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Name', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Note', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Картинка', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Подсказка', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Стиль', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Нажата', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Индекс', 'INTFIELD04', 1, 2, 0, NULL, NULL);

  demoGroup = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (:demoGroup, :panelGroups, 'Демо.Кнопки', 'Кнопки демонстрационной раскладки');
  demoPanel = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:demoPanel, :panels, 'Демо.Панель');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :panelMembers, :demoGroup, :demoPanel);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD02, INTFIELD01, INTFIELD02,
                         INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :panelButtons, :demoPanel, 'Сохранить', 'Сохранить изменения',
            -1, 0, 0, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD02, INTFIELD01, INTFIELD02,
                         INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :panelButtons, :demoPanel, 'Обновить', 'Прочитать заново',
            -1, 0, 0, 2);

  -- The enumeration descriptions: a system layer over the enumerations table itself.
  layer = GEN_ID(G_Shared, 1);
  INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
    VALUES (:layer, 'Описания перечислений', 99000000, 'Enums', 1, 0,
            'Платформа.Слои.ОписанияПеречислений', '1.00');
  x = AddField(:layer, 'id', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'Name', 3, 2, 250, NULL, NULL);

  -- Document workflows (system layers): schemes, their states, jumps and actions, the links of
  -- actions to jumps, the layers whose records are a scheme's documents, the jumps per layer and
  -- the locks a jump switches on. "ИД" is the row's ID: jumps, actions and layer jumps are
  -- headers of handler connections by it, and G_Shared keeps it unique across them.
  layer = AddLayer('Платформа.Состояния.Переходы', 'Переходы состояний', 99000000);
  wfjumps = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  -- The start state's column is named so, with "Сстояния".
  x = AddField(:layer, 'ИДНачальногоСстояния', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДКонечногоСостояния', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСхемы', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Состояния.СостоянияДокументов', 'Состояния документов', 99000000);
  wfstates = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДСхемы', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяКартинки', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Состояния.СхемыДокументооборота', 'Схемы документооборота', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  wf = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:wf, :layer, 'Демо.Согласование');

  layer = AddLayer('Платформа.Состояния.СхемыДокументооборотаВСлоях', 'Схемы документооборота в слоях', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСвязи', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСхемы', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяПоляССостоянием', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :wf, 'Демо.Бюджет.Расходы', 'DocStateRef');

  layer = AddLayer('Платформа.Состояния.Действия', 'Действия над документами', 99000000);
  wfactions = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'БезКнопки', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Примечание', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяИконки', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяМакроса', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Обратное', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ПринадлежитБюджету', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'СобытиеНаФормированиеПараметров', 'STRFIELD04', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПозицияКнопки', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСхемы', 'INTFIELD04', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Состояния.ДействияПереходов', 'Переходы действий', 99000000);
  wflinks = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИДДействия', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПерехода', 'INTFIELD01', 1, 1, 0, NULL, NULL);

  layer = AddLayer('Платформа.Состояния.ПереходыДляСлоя', 'Переходы для слоя', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаписиОСлое', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПерехода', 'INTFIELD01', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Состояния.БлокировкиДляПереходов', 'Блокировки для переходов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДБлокировки', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Диспозиция', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  -- "Демо.Согласование": a budget line goes from draft to review, and is approved or rejected;
  -- a rejected line may go back to review.
  draft = AddState(:wfstates, :wf, 'Черновик', 'Черновик');
  review = AddState(:wfstates, :wf, 'На рассмотрении', 'НаРассмотрении');
  approved = AddState(:wfstates, :wf, 'Утверждён', 'Утверждён');
  rejected = AddState(:wfstates, :wf, 'Отклонён', 'Отклонён');
  jsend = AddJump(:wfjumps, :wf, 'Отправка', :draft, :review);
  japprove = AddJump(:wfjumps, :wf, 'Утверждение', :review, :approved);
  jreject = AddJump(:wfjumps, :wf, 'Отклонение', :review, :rejected);
  jreturn = AddJump(:wfjumps, :wf, 'Возврат', :rejected, :review);
  -- The buttons' order is their position, not the order the actions were written in.
  x = AddAction(:wfactions, :wflinks, :wf, 'Вернуть', 'Вернуть отклонённую строку на рассмотрение',
                'Вернуть', 40, :jreturn);
  x = AddAction(:wfactions, :wflinks, :wf, 'Утвердить', 'Утвердить строку', 'Утвердить', 20,
                :japprove);
  x = AddAction(:wfactions, :wflinks, :wf, 'Отправить', 'Отправить строку на рассмотрение',
                'Отправить', 10, :jsend);
  x = AddAction(:wfactions, :wflinks, :wf, 'Отклонить', 'Отклонить строку', 'Отклонить', 30,
                :jreject);
  -- Filter-parameter collections and parameter kinds (system layers): "System.ConstraintParams"
  -- makes a collection by its "Наименование", its parameters from the component structure of the
  -- collection; "System.ParamBase" makes a parameter of a kind by its "НаименованиеКомпонента".
  -- The component layers (structure, property settings, aspect connections) are read for every
  -- component described so. (The variables of the earlier parts are reused: c1 the structure
  -- layer, c2 the settings layer, c3 the kinds layer, c4 the collection, p1 a structure item.)
  c1 = AddLayer('Платформа.Компоненты.ОписаниеСтруктурыКомпонента', 'Структура компонентов', 99000000);
  x = AddField(:c1, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:c1, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:c1, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:c1, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:c1, 'ИмяОбъекта', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:c1, 'ИмяИсточника', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:c1, 'СтрокаПолучения', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:c1, 'Приоритет', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:c1, 'ВнутреннийОбъект', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  c2 = AddLayer('Платформа.Компоненты.ОписаниеНастроекСвойств', 'Настройки свойств', 99000000);
  x = AddField(:c2, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:c2, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:c2, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:c2, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:c2, 'ИмяСвойства', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:c2, 'Значение', 'STRFIELD01', 3, 2, 1000, NULL, NULL);

  layer = AddLayer('Платформа.Компоненты.ОписаниеПодключенийАспектов', 'Подключения аспектов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.ПараметрыОграничений.ОписаниеПараметров', 'Коллекции параметров ограничений', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  c4 = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:c4, :layer, 'Демо.Параметры.Расходы');
  -- "Демо.Параметры.Состояния": the document state of the budget lines, its parameter added by
  -- the state controller before the collection is initialised (connected below).
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Демо.Параметры.Состояния');

  c3 = AddLayer('Платформа.ПараметрыОграничений.Параметр.Описание', 'Виды параметров ограничений', 99000000);
  x = AddField(:c3, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:c3, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:c3, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'НаименованиеКомпонента', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:c3, 'Наименование', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:c3, 'Название', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:c3, 'Маска', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddField(:c3, 'СостояниеЧек', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'СписокЗначений', 'STRFIELD04', 3, 2, 1000, NULL, NULL);
  x = AddField(:c3, 'ТолькоЧтение', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'ЭтоСписок', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'ЭтоСправочник', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'Активность', 'INTFIELD05', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'ТипЗначения', 'INTFIELD06', 1, 2, 0, NULL, NULL);
  x = AddField(:c3, 'Значение', 'STRFIELD05', 3, 2, 1000, NULL, NULL);
  -- The kinds the system creates by component name: value type, pick list, reference book.
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Целое', 'Целое', 'Целое', 1, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Строка', 'Строка', 'Строка', 0, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Дробное', 'Дробное', 'Дробное', 2, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Дата', 'Дата', 'Дата', 4, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.ДатаСИнтервалом', 'ДатаСИнтервалом', 'Дата с интервалом', 4, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.ВыпадающийСписок', 'ВыпадающийСписок', 'Выпадающий список', 0, 1, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Перечисление', 'Перечисление', 'Перечисление', 0, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Флаг', 'Флаг', 'Флаг', 5, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Ссылка', 'Ссылка', 'Ссылка', 0, 0, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Классификатор', 'Классификатор', 'Классификатор', 0, 0, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Слой', 'Слой', 'Слой', 0, 0, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.ПикЛист', 'ПикЛист', 'Пик-лист', 0, 1, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.ПустойПараметр', 'ПустойПараметр', 'Пустой параметр', 0, 0, 0);
  -- Document states: one check child per state (its code), the codes of the ticked ones under
  -- "КодыСостояний", which the layers' state restriction reads.
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :c3, 'Платформа.ПараметрыОграничений.Параметр.Состояния', 'КодыСостояний', 'Состояние документа', 0, 0, 0);
  UPDATE LayerData SET INTFIELD00 = 0, INTFIELD01 = 0, INTFIELD02 = 0, INTFIELD05 = 1
    WHERE LayerRef = :c3;

  -- "Демо.Параметры.Расходы": the name (a string), the kind (the list of "Вид расходов") and
  -- the 2025 sum (a number) of "Демо.Бюджет.Расходы", made by the kinds through the registry.
  p1 = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:p1, :c1, :c4, '$Layer.Наименование', 'Фабрика',
            'Объект[Платформа.ПараметрыОграничений.Параметр.Строка]', 30, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'Имя', '$Layer.Наименование');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'Название', 'Наименование');
  p1 = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:p1, :c1, :c4, '$Layer.Вид', 'Фабрика',
            'Объект[Платформа.ПараметрыОграничений.Параметр.Перечисление]', 20, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'Имя', '$Layer.Вид');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'Название', 'Вид расходов');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'СписокЗначений', '"Текущие=1","Капитальные=2"');
  p1 = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:p1, :c1, :c4, '$Layer.Сумма2025', 'Фабрика',
            'Объект[Платформа.ПараметрыОграничений.Параметр.Дробное]', 10, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'Имя', '$Layer.Сумма2025');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :c2, :p1, 'Название', 'Сумма 2025');

  -- The first parameter panel: assemblies ("Платформа.ПанельПараметров.СборкаПараметров", found by
  -- "Название"), their parameters and the styles of their rows. The template assembly gives the
  -- parameters made in code their kind (a flag template with the check-box style); the demo
  -- assembly "Демо.Сборка.Расходы" shows the name, the kind (one flag row per kind) and the 2025
  -- sum of the budget lines. The stored connections of the assembly hang the row builders on the
  -- panel view's row-adding events.
  layer = AddLayer('Платформа.ПанельПараметров.СборкаПараметров', 'Сборки параметров', 99000000);
  c1 = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  pdefs = AddLayer('Платформа.ПанельПараметров.ПараметрыОграничений', 'Параметры сборок', 99000000);
  layer = pdefs;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Заголовок', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ТипЗначения', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Уровень', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Маска', 'STRFIELD03', 3, 2, 100, NULL, NULL);
  x = AddField(:layer, 'Позиция', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ВключитьОтключить', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Видимость', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Редактирование', 'INTFIELD05', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Тэг', 'INTFIELD06', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'СписокЗначений', 'STRFIELD04', 3, 2, 1000, NULL, NULL);
  x = AddField(:layer, 'КодСтиля', 'INTFIELD07', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСборки', 'INTFIELD08', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ТипОграничения', 'STRFIELD05', 3, 2, 100, NULL, NULL);
  layer = AddLayer('Платформа.ПанельПараметров.СтилиПараметров', 'Стили параметров', 99000000);
  c2 = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'СтильРедватирования', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Опции', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  pstyle = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02)
    VALUES (:pstyle, :c2, 'Флаг', 'ebsCheck', '');

  pasm = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:pasm, :c1, 'Платформа.ПанельПараметров.СистемныеШаблоныПараметров');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, INTFIELD07)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Строка', 'Шаблон.Строка', 3, 0, :pasm, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, INTFIELD07)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Целое', 'Шаблон.Целое', 1, 1, :pasm, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, INTFIELD07)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Дата', 'Шаблон.Дата', 5, 2, :pasm, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, INTFIELD07)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Флаг', 'Шаблон.Флаг', 7, 3, :pasm, :pstyle);
  -- A classifier: the "…" button of its reference book (the parameters grown from a layer's
  -- classifier field add the check box when the code has groups).
  pstyle = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02)
    VALUES (:pstyle, :c2, 'Классификатор', 'ebsEllipsis', '');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, INTFIELD07)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Классификатор', 'Шаблон.Классификатор', 6, 4, :pasm, :pstyle);

  pasm = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:pasm, :c1, 'Демо.Сборка.Расходы');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, STRFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Наименование', '$Layer.Наименование', 3, 0, :pasm, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, STRFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Вид', '$Layer.Вид', 8, 10, :pasm, CAST(:kinds AS VARCHAR(20)));
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD02, INTFIELD08, STRFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :pdefs, 'Сумма 2025', '$Layer.Сумма2025', 1, 20, :pasm, NULL);
  UPDATE LayerData SET INTFIELD01 = 0, INTFIELD03 = 1, INTFIELD04 = 1, INTFIELD05 = 0, INTFIELD06 = 0
    WHERE LayerRef = :pdefs;
  -- Which builder makes the rows of which row-adding event (a string or an integer gets its
  -- condition-type row after its own; an enumeration its flag rows).
  FOR SELECT TRIM(c.EventName), TRIM(c.Controller) FROM (
        SELECT 'ДобавлениеПараметраСтрока' AS EventName, 'ДобавитьПараметрСтрока' AS Controller FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраСтрока', 'ДобавитьПараметрОграничение' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраЦелое', 'ДобавитьПараметрЦелое' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраЦелое', 'ДобавитьПараметрОграничение' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраДробное', 'ДобавитьПараметрДробное' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраДробное', 'ДобавитьПараметрОграничение' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраДата', 'ДобавитьПараметрДата' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраФлаг', 'ДобавитьПараметрФлаг' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраКлассификатор', 'ДобавитьПараметрКлассификатор' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметраПеречисление', 'ДобавитьПараметрПеречисление' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметра', 'ДобавитьПараметрПеречисление' FROM RDB$DATABASE
        UNION ALL SELECT 'ДобавлениеПараметра', 'Параметр.Перечисление.ПостроитьПараметрыПеречисления' FROM RDB$DATABASE) c
      INTO :eventName, :handlerName DO
  BEGIN
    handler = NULL;
    handlerName = 'Платформа.ПанельПараметров.' || handlerName;
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers AND STRFIELD00 = :handlerName INTO :handler;
    IF (handler IS NULL) THEN handler = AddController(:controllers, :handlerName, 0);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :handlerConnections, '', '', :pasm, :eventName, :handler, 0);
  END

  -- Who may move a document and the record of every move: the history of transitions, the rights
  -- of users and groups on jumps (of a scheme, and of a scheme for one layer), and the stored
  -- binds the state controllers hang on every jump of a scheme: "ЗаписьИстории" writes a history
  -- row after each jump, "АспектНаПереходыВнутренний" asks the rights on a jump's availability,
  -- "КонтрольНаПереходыВнутренний" (nothing connected yet) is where field checks of jumps go.
  layer = AddLayer('Платформа.Состояния.ИсторияПереходов', 'История переходов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Документ', 'STRFIELD01', 3, 2, 1024, NULL, NULL);
  x = AddField(:layer, 'НазваниеСхемы', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'НазваниеНачальногоСостояния', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'НазваниеКонечногоСостояния', 'STRFIELD04', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ЛогинПользователя', 'STRFIELD05', 3, 2, 100, NULL, NULL);
  x = AddField(:layer, 'Дата', 'DATEFIELD00', 11, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ВерсияДокумента', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ЭЦПИнфо', 'STRFIELD06', 3, 2, 1024, NULL, NULL);
  x = AddField(:layer, 'ДатаФормат', 'DATEFIELD01', 11, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Права.ПраваПользователейНаПереходы', 'Права пользователей на переходы', 99000000);
  userRights = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ЛогинПользователя', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:layer, 'ИДПерехода', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'Разрешено', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Прикрепление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Открепление', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отклонение', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.Права.ПраваГруппНаПереходы', 'Права групп на переходы', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяГруппы', 'STRFIELD00', 3, 1, 200, NULL, NULL);
  x = AddField(:layer, 'ИДПерехода', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'Разрешено', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Прикрепление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Открепление', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отклонение', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.Права.ПраваПользователейНаПереходыДляСлоев', 'Права пользователей на переходы в слоях', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ЛогинПользователя', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:layer, 'ИДСхемыСостояний', 'INTFIELD05', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD01', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПерехода', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'Разрешено', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Прикрепление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Открепление', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отклонение', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.Права.ПраваГруппНаПереходыДляСлоев', 'Права групп на переходы в слоях', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяГруппы', 'STRFIELD00', 3, 1, 200, NULL, NULL);
  x = AddField(:layer, 'ИДСхемыСостояний', 'INTFIELD05', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD01', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПерехода', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:layer, 'Разрешено', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Прикрепление', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Открепление', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Отклонение', 'INTFIELD04', 1, 2, 0, NULL, NULL);

  -- The demo users: "SYSDBA" (the embedded database's user) may take every jump; "tester" may
  -- send lines for review only.
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Права.Пользователи' INTO :layer;
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'SYSDBA', 'Администратор');
  tester = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (:tester, :layer, 'tester', 'Проверяющий');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, INTFIELD04)
    SELECT GEN_ID(G_Shared, 1), :userRights, 'SYSDBA', j.ID, 1, 1, 1, 1 FROM LayerData j
      WHERE j.LayerRef = :wfjumps AND j.INTFIELD02 = :wf;
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, INTFIELD04)
    SELECT GEN_ID(G_Shared, 1), :userRights, 'tester', j.ID,
           CASE WHEN j.ID = :jsend THEN 1 ELSE 0 END, 2, 2, 2 FROM LayerData j
      WHERE j.LayerRef = :wfjumps AND j.INTFIELD02 = :wf;

  -- Facial-account rights: "petrov" works with the accounts of 1230000 (up to 1239999) and with
  -- 4567, "sidorov" with those of 1230000 only; every other user with all of them. The budget
  -- lines belong to 1230005, 4567 and 2000000; the purchase of office equipment to none (seen by
  -- everybody). The layers with generalized accounts and the accounts handbook start empty.
  facial = AddLayer('Платформа.Права.ПраваПользователейНаЛицевыеСчета', 'Права пользователей на лицевые счета', 99000000);
  x = AddField(:facial, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:facial, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:facial, 'ЛогинПользователя', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:facial, 'ЛицевойСчет', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.СлоиСОбобщеннымиЛицевымиСчетами', 'Слои с обобщёнными лицевыми счетами', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  layer = AddLayer('Платформа.СправочникЛицевыхСчетов', 'Справочник лицевых счетов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ЛСРаспорядителя', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Права.Пользователи' INTO :layer;
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'petrov', 'Петров');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'sidorov', 'Сидоров');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :facial, 'petrov', 1230000);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :facial, 'petrov', 4567);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :facial, 'sidorov', 1230000);
  UPDATE LayerData SET FacialAccCls = 1230005
    WHERE LayerRef = :budget AND STRFIELD01 = '0702 0210100590 611';
  UPDATE LayerData SET FacialAccCls = 4567
    WHERE LayerRef = :budget AND STRFIELD01 = '0801 0810100590 611';
  UPDATE LayerData SET FacialAccCls = 2000000
    WHERE LayerRef = :budget AND STRFIELD01 = '0409 1210100010 244';

  -- The budget-classification tree ("Классификаторы.СтруктураБК."): three levels (section,
  -- subsection, target article) with their names, the kind of expenses as a hidden key field
  -- (0 by default), the level list, and the bindings of the accounts 1230005 (education) and
  -- 4567 (culture). "Демо.Бюджет.СтрокиБК" chooses its classification from the tree, narrowed
  -- by the facial account of its line. Only routine calls: the block's own statements are near
  -- the database's limit of contexts in one request.
  -- The tree leaves its system fields to its description (hidden in every grid); before the
  -- lines offer its records, the system's controller hides the key fields the level list leaves
  -- out (the kind of expenses).
  clsTree = AddLayer('Классификаторы.СтруктураБК.ДеревоБК', 'Дерево бюджетной классификации', 99000000);
  -- The levels are classifier codes (type 6): shown through their masks, "07", "0210100590".
  x = AddFieldAs(:clsTree, 'Раздел', 'INTFIELD00', 6, 1, 0, NULL, '00', NULL, NULL, NULL, NULL);
  x = AddFieldAs(:clsTree, 'Подраздел', 'INTFIELD01', 6, 1, 0, NULL, '00', NULL, NULL, NULL, NULL);
  x = AddFieldAs(:clsTree, 'ЦелеваяСтатья', 'INTFIELD02', 6, 1, 0, 'Целевая статья', '0000000000',
                 NULL, NULL, NULL, NULL);
  x = AddFieldAs(:clsTree, 'ВидРасходов', 'INTFIELD03', 1, 1, 0, 'Вид расходов', NULL, '0', NULL,
                 NULL, NULL);
  x = AddFieldAs(:clsTree, 'ИмяРаздела', 'STRFIELD00', 3, 2, 250, 'Раздел: наименование', NULL,
                 NULL, NULL, NULL, NULL);
  x = AddFieldAs(:clsTree, 'ИмяПодраздела', 'STRFIELD01', 3, 2, 250, 'Подраздел: наименование',
                 NULL, NULL, NULL, NULL, NULL);
  x = AddFieldAs(:clsTree, 'ИмяСтатьи', 'STRFIELD02', 3, 2, 250, 'Статья: наименование', NULL,
                 NULL, NULL, NULL, NULL);
  x = AddFieldAs(:clsTree, '_Name', 'STRFIELD03', 3, 2, 250, 'Наименование', NULL, NULL, NULL,
                 NULL, '@Раздел=@ИмяРаздела;@Подраздел=@ИмяПодраздела;@ЦелеваяСтатья=@ИмяСтатьи');
  -- The level list, edited in its dialog, leaves its system fields to its description too.
  layer = AddLayer('Классификаторы.СтруктураБК.СписокПолей', 'Уровни дерева бюджетной классификации', 99000000);
  x = AddFieldAs(:layer, 'ИмяПоля', 'STRFIELD00', 3, 1, 250, 'Поле', NULL, NULL, NULL, NULL, NULL);
  x = AddField(:layer, 'Порядок', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddPlainRow(:layer, 'Раздел', 1, NULL, NULL, NULL, NULL, NULL);
  x = AddPlainRow(:layer, 'Подраздел', 2, NULL, NULL, NULL, NULL, NULL);
  x = AddPlainRow(:layer, 'Целевая статья', 3, NULL, NULL, NULL, NULL, NULL);
  clsBind = AddLayer('Классификаторы.СтруктураБК.ПривязкаБКкЛицевымСчетам', 'Привязка бюджетной классификации к лицевым счетам', 99000000);
  x = AddField(:clsBind, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:clsBind, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddFieldAs(:clsBind, 'ЛицевойСчет', 'INTFIELD00', 1, 1, 0, 'Лицевой счёт', NULL, NULL, NULL,
                 NULL, NULL);
  x = AddField(:clsBind, 'БК', 'INTFIELD01', 1, 1, 0, NULL, NULL);
  x = AddController(:controllers, 'Платформа.СтруктураБК.СкрытьЛишниеКолонки', 0);
  x = AddTreeHandler(:handlerConnections, :params, :x);
  x = AddClsRecord(:clsTree, :clsBind, 7, 0, 0, 'Образование', NULL, NULL, 1230005);
  x = AddClsRecord(:clsTree, :clsBind, 7, 2, 0, 'Образование', 'Общее образование', NULL, 1230005);
  clsSchool = AddClsRecord(:clsTree, :clsBind, 7, 2, 210100590, 'Образование', 'Общее образование',
                           'Обеспечение деятельности школ', 1230005);
  x = AddClsRecord(:clsTree, :clsBind, 7, 9, 0, 'Образование',
                   'Другие вопросы в области образования', NULL, 0);
  x = AddClsRecord(:clsTree, :clsBind, 8, 0, 0, 'Культура', NULL, NULL, 4567);
  x = AddClsRecord(:clsTree, :clsBind, 8, 1, 0, 'Культура', 'Культура', NULL, 4567);
  clsCulture = AddClsRecord(:clsTree, :clsBind, 8, 1, 810100590, 'Культура', 'Культура',
                            'Обеспечение деятельности учреждений культуры', 4567);
  -- Like the budget lines, the layer leaves its system fields to its description, so the grid
  -- keeps them hidden. "БК" holds the tree record (hidden in the grid below, like the record of
  -- the budget lines' book); the line shows it by the codes of its levels, formatted as the tree
  -- formats them, and by its name, which the choice copies from the tree's "_Name".
  layer = AddLayer('Демо.Бюджет.СтрокиБК', 'Строки по бюджетной классификации', 1000000);
  x = AddFieldAs(:layer, 'БК', 'INTFIELD00', 1, 2, 0, 'Запись БК', NULL, NULL, 'ClsTree',
                 '@Классификаторы.СтруктураБК.ДеревоБК;БК=ID,Раздел=Раздел,Подраздел=Подраздел,' ||
                 'ЦелеваяСтатья=ЦелеваяСтатья,НаименованиеБК=_Name,ЛицевойСчет=ЛицевойСчет', NULL);
  x = AddFieldAs(:layer, 'Раздел', 'INTFIELD01', 6, 2, 0, NULL, '00', NULL, NULL, NULL, NULL);
  x = AddFieldAs(:layer, 'Подраздел', 'INTFIELD02', 6, 2, 0, NULL, '00', NULL, NULL, NULL, NULL);
  x = AddFieldAs(:layer, 'ЦелеваяСтатья', 'INTFIELD03', 6, 2, 0, 'Целевая статья', '0000000000',
                 NULL, NULL, NULL, NULL);
  x = AddFieldAs(:layer, 'НаименованиеБК', 'STRFIELD00', 3, 2, 250, 'Наименование', NULL, NULL,
                 NULL, NULL, NULL);
  x = AddFieldAs(:layer, 'ЛицевойСчет', 'INTFIELD04', 1, 2, 0, 'Лицевой счёт', NULL, NULL, NULL,
                 NULL, NULL);
  x = AddField(:layer, 'Сумма', 'FLOATFIELD00', 2, 2, 0, NULL, NULL);
  x = AddPlainRow(:layer, 'Обеспечение деятельности школ', :clsSchool, 7, 2, 210100590, 1230005,
                  1500000);
  x = AddPlainRow(:layer, 'Обеспечение деятельности учреждений культуры', :clsCulture, 8, 1,
                  810100590, 4567, 300000);
  -- Object binds: their kinds with the names of their objects, the binds, and their children
  -- (none here).
  layer = AddLayer('Платформа.Компоненты.Соединения.ОписаниеВидовСоединений', 'Виды соединений', 99000000);
  bindTypes = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  layer = AddLayer('Платформа.Компоненты.Соединения.ОписаниеСоединений', 'Соединения', 99000000);
  binds = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДВидаСвязи', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.Компоненты.Соединения.ОписаниеИменОбъектов', 'Объекты соединений', 99000000);
  bindNames = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДВидаСвязи', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.Компоненты.Соединения.ОписаниеНастроекПодчиненныхСоединений', 'Пути подчинённых соединений', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяОбъекта', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПутьКОбъекту', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  layer = AddLayer('Платформа.Компоненты.Соединения.ОписаниеПодчиненныхСоединений', 'Подчинённые соединения', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДГлавнойСвязи', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПодчиненнойСвязи', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Приоритет', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  -- (AddText writes a name, AddController a name and an integer: here a bind's kind.)
  jumpBindType = AddText(:bindTypes, 'Платформа.Состояния.Переход');
  x = AddController(:bindNames, 'Объект', :jumpBindType);
  x = AddController(:bindNames, 'СхемаСостояний', :jumpBindType);
  x = AddController(:bindNames, 'АлиасСлоя', :jumpBindType);
  historyBindType = AddText(:bindTypes, 'Платформа.Состояния.ИсторияПерехода');
  x = AddController(:bindNames, 'Объект', :historyBindType);
  x = AddController(:bindNames, 'Слой', :historyBindType);
  x = AddController(:bindNames, 'СхемаСостояний', :historyBindType);
  x = AddController(:bindNames, 'ЛогинПользователя', :historyBindType);

  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :connectionParams;

  -- After every jump the history row is written, with the scheme, the history layer and the login
  -- of the bind; the event gives the document and the jump.
  bind = AddController(:binds, 'Платформа.Состояния.Аспекты.ЗаписьИстории', :historyBindType);
  handler = AddController(:controllers, 'Платформа.Состояния.ЗаписатьИсториюПереходов', 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:connection, :connections, '', 'Объект', :bind, 'ПослеПерехода', :handler, 0);
  x = AddParam(:params, :handler, 'СхемаСостояний', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :x, '', 'СхемаСостояний', 0);
  x = AddParam(:params, :handler, 'Слой', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :x, '', 'Слой', 0);
  x = AddParam(:params, :handler, 'ЛогинПользователя', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :x, '', 'ЛогинПользователя', 0);

  -- A jump is available only to a user who holds "Разрешено" on it.
  bind = AddController(:binds, 'Платформа.Состояния.Права.АспектНаПереходыВнутренний', :jumpBindType);
  handler = AddController(:controllers, 'Платформа.Состояния.Права.Обработчик', 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:connection, :connections, '', 'Объект', :bind, 'ПроверкаДоступностиПерехода', :handler, 0);
  x = AddParam(:params, :handler, 'СхемаСостояний', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :x, '', 'СхемаСостояний', 0);
  x = AddParam(:params, :handler, 'АлиасСлоя', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :x, '', 'АлиасСлоя', 0);

  bind = AddController(:binds, 'Платформа.Состояния.Аспекты.КонтрольНаПереходыВнутренний', :jumpBindType);

  -- Filter parameters behave as their kinds: before a parameter of a kind is initialised, the
  -- kind's controller adds its children (operator children with their pick lists, one check
  -- child per enumeration item); pick-list kinds show captions and store codes; asked for its
  -- result, a parameter gives the variables of its kind's filter (numbers as strings do, with
  -- their value as a number).
  -- (The kinds' rows are found by their component names.)
  SELECT ID FROM Layers WHERE Alias = 'Платформа.ПараметрыОграничений.Параметр.Описание' INTO :c3;
  FOR SELECT k.ID, TRIM(c.Controller), TRIM(c.EventName) FROM LayerData k JOIN (
        SELECT 'Строка' AS Kind, 'Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрСтрока' AS Controller, 'ДоИнициализации' AS EventName FROM RDB$DATABASE
        UNION ALL SELECT 'Дробное', 'Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрДробное', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 'Целое', 'Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрДробное', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 'ДатаСИнтервалом', 'Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрДатаИнтервал', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 'Перечисление', 'Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрПеречисление', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 'Слой', 'Платформа.ПараметрыОграничений.ИнициализироватьПараметрСлой', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 'ВыпадающийСписок', 'Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеПоВыпадющемуСписку', 'ПолучитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 'ВыпадающийСписок', 'Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеПоВыпадющемуСписку', 'УстановитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 'ПикЛист', 'Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеПоВыпадющемуСписку', 'ПолучитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 'ПикЛист', 'Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеПоВыпадющемуСписку', 'УстановитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 'Строка', 'Платформа.ПараметрыОграничений.Параметр.СтрокаПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Дробное', 'Платформа.ПараметрыОграничений.Параметр.СтрокаПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Целое', 'Платформа.ПараметрыОграничений.Параметр.СтрокаПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Перечисление', 'Платформа.ПараметрыОграничений.Параметр.ПеречислениеПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Флаг', 'Платформа.ПараметрыОграничений.Параметр.ФлагПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Классификатор', 'Платформа.ПараметрыОграничений.Параметр.КлассификаторПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'ДатаСИнтервалом', 'Платформа.ПараметрыОграничений.Параметр.ДатаИнтервалПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Слой', 'Платформа.ПараметрыОграничений.Параметр.СлойПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Ссылка', 'Платформа.ПараметрыОграничений.Параметр.СсылкаПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 'Состояния', 'Платформа.ПараметрыОграничений.Параметр.ИнициализироватьПараметрПеречисление', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 'Состояния', 'Платформа.ПараметрыОграничений.Параметр.СостоянияПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE) c
      ON k.STRFIELD00 = 'Платформа.ПараметрыОграничений.Параметр.' || TRIM(c.Kind)
      WHERE k.LayerRef = :c3
      INTO :x, :handlerName, :eventName DO
  BEGIN
    handler = NULL;
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers AND STRFIELD00 = :handlerName INTO :handler;
    IF (handler IS NULL) THEN
    BEGIN
      handler = AddController(:controllers, :handlerName, 0);
      p1 = AddParam(:params, :handler, 'Параметр', 0);
    END
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :connections, '', '', :x, :eventName, :handler, 0);
  END

  -- "Демо.Параметры.Состояния": before it is initialised, the state controller adds the state
  -- parameter with the states of "Демо.Согласование" as its items.
  SELECT MIN(d.ID) FROM LayerData d JOIN Layers l ON l.ID = d.LayerRef
    WHERE l.Alias = 'Платформа.ПараметрыОграничений.ОписаниеПараметров'
      AND d.STRFIELD00 = 'Демо.Параметры.Состояния' INTO :x;
  handler = AddController(:controllers, 'Платформа.ПараметрыОграничений.ДобавитьПараметрСостояние', 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:connection, :connections, '', '', :x, 'ДоИнициализации', :handler, 0);
  p1 = AddParam(:params, :handler, 'СхемаСостояний', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p1, 'Константа', 'Демо.Согласование', 0);
  p1 = AddParam(:params, :handler, 'ПараметраОграничений', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p1, 'Параметры', 'КоллекцияПараметров', 0);
  p1 = AddParam(:params, :handler, 'ИмяКомпонента', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p1, 'Константа', 'Платформа.ПараметрыОграничений.Параметр.Состояния', 0);

  -- A parameter and its panel row: the row's events reach the value controllers with the bind's
  -- "Модель" as "Параметр"; the rest of each call ("Объект", "Текст", "Список", "Состояние")
  -- is the event's own.
  bindType = AddText(:bindTypes, 'Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью');
  x = AddController(:bindNames, 'Модель', :bindType);
  x = AddController(:bindNames, 'Представление', :bindType);
  bind = AddController(:binds, 'Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью', :bindType);
  FOR SELECT TRIM(c.EventName), TRIM(c.Controller) FROM (
        SELECT 'ПолучитьЗначение' AS EventName, 'ПолучитьЗначение' AS Controller FROM RDB$DATABASE
        UNION ALL SELECT 'УстановитьЗначение', 'УстановитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 'РаскрытьСписок', 'РаскрытьВыпадающийСписок' FROM RDB$DATABASE
        UNION ALL SELECT 'ПолучитьСостояниеЧек', 'ПолучитьСостояниеЧек' FROM RDB$DATABASE
        UNION ALL SELECT 'УстановитьСостояниеЧек', 'УстановитьСостояниеЧек' FROM RDB$DATABASE
        UNION ALL SELECT 'Редактировать', 'ВызватьСправочник' FROM RDB$DATABASE
        UNION ALL SELECT 'СвернутьРазвернутьПараметры', 'СвернутьРазвернутьПараметры' FROM RDB$DATABASE) c
      INTO :eventName, :handlerName DO
  BEGIN
    handler = AddController(:controllers, 'Платформа.ПараметрыОграничений.Параметр.' || :handlerName, 0);
    x = AddParam(:params, :handler, 'Параметр', 0);
    connection = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
      VALUES (:connection, :connections, '', 'Представление', :bind, :eventName, :handler, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :x, '', 'Модель', 0);
  END
  -- "Демо.Параметры.ПоСлою" and the layer kind's and row bind's connections (above).
  layer = AddLayerParamsDemo();
  x = AddBindHandler(:c3, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПараметрыОграничений.Параметр.Слой', '', 'ПолучитьЗначение',
    'Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеПоВыпадющемуСписку',
    'Параметр', 'Параметры', 'Параметр', NULL, NULL, NULL, NULL, NULL, NULL);
  x = AddBindHandler(:c3, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПараметрыОграничений.Параметр.Слой', '', 'УстановитьЗначение',
    'Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеДляСлоя',
    'Параметр', 'Параметры', 'Параметр', 'Текст', 'Параметры', 'Текст',
    'Объект', 'Параметры', 'Объект');
  x = AddBindHandler(:c3, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПараметрыОграничений.Параметр.Слой', '', 'СвернутьРазвернутьПараметры',
    'Платформа.ПараметрыОграничений.Параметр.ДобавитьПараметрыПоСлою',
    'Параметр', 'Параметры', 'Параметр', NULL, NULL, NULL, NULL, NULL, NULL);
  connection = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью', 'Модель',
    'ДобавлениеПодчиненногоПараметра',
    'Платформа.ПараметрыОграничений.Параметр.ДобавитьПодчиненныйПараметрВПредставление',
    'Параметр', 'Параметры', 'Параметр', 'Владелец', 'Параметры', 'Владелец',
    'Представление', '', 'Представление');
  x = AddConnectionParam(:params, :connectionParams, :connection, 'Кэш', '', 'Кэш');
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПараметрыОграничений.Параметр.СвязьПредставленияСМоделью', 'Модель',
    'УдалениеПодчиненногоПараметра',
    'Платформа.ПараметрыОграничений.Параметр.РазорватьСвязьДляПодчиненногоПараметра',
    'Параметр', 'Параметры', 'Параметр', 'Владелец', 'Параметры', 'Владелец',
    'Кэш', '', 'Кэш');
  x = AddBindHandler(:layer, :controllers, :params, :connections, :connectionParams,
    'Демо.Параметры.ПоСлою', '', 'ДобавлениеПараметра',
    'Платформа.ПараметрыОграничений.ДобавитьПараметрВКоллекцию',
    'Параметр', 'Параметры', 'Параметр', 'Представление', '', 'Представление',
    'Кэш', '', 'КэшСвязей');

  -- The first parameter panel: each row is tied to its parameter by the bind of its kind (objects
  -- "Модель" and "Представление"); the panel itself by a bind that keeps the rows' binds. What
  -- the user types into a row reaches the parameter ("ПеренаправляющийОбработчик" passes the row's
  -- event on, the parameter's own event sets the value), what the model changes is written back
  -- into the row; a condition-type row sets the operator, an enumeration reads its ticked flag
  -- rows. Each call: the bind, the object, its event, the controller and up to three parameters
  -- with their sources ("" the bind's object, "Параметры" the event's, "Константа" a text).
  bindType = AddText(:bindTypes, 'Платформа.ПанельПараметров.СвязьСМоделью');
  x = AddController(:bindNames, 'Модель', :bindType);
  x = AddController(:bindNames, 'Представление', :bindType);
  bind = AddController(:binds, 'Платформа.ПанельПараметров.Панель.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.Ограничение.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.Слой.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.Перечисление.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.ФлагРасш.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.Флаг.СвязьСМоделью', :bindType);
  x = AddController(:binds, 'Платформа.ПанельПараметров.Параметр.ПикЛистРасш.СвязьСМоделью', :bindType);
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :connectionParams;
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.СвязьСМоделью', 'Представление',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.ПеренаправляющийОбработчик',
    'Модель', '', 'Модель', 'Представление', '', 'Представление',
    'ИмяСобытия', 'Константа', 'УстановитьЗначение');
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.СвязьСМоделью', 'Модель',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.Параметр.МодельОбработчикУстановитьЗначение',
    NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.СвязьСМоделью', 'Модель',
    'УстановитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.ПредставлениеУстановитьЗначение',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.СвязьСМоделью', 'Модель',
    'УстановитьЗаголовокПараметра', 'Платформа.ПанельПараметров.Параметр.ПредставлениеУстановитьЗаголовок',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.СвязьСМоделью', 'Модель',
    'Разблокировать', 'Платформа.ПанельПараметров.Параметр.ПредставлениеРазблокировать',
    'Параметр', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Ограничение.СвязьСМоделью', 'Представление',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.Параметр.Ограничение.МодельОбработчикУстановитьТипОграниченияПараметра',
    'Модель', '', 'Модель', 'Текст', 'Параметры', 'ИмяПараметра',
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Ограничение.СвязьСМоделью', 'Модель',
    'Разблокировать', 'Платформа.ПанельПараметров.Параметр.ПредставлениеРазблокировать',
    'Параметр', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', 'Представление',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.ПеренаправляющийОбработчик',
    'Модель', '', 'Модель', 'Представление', '', 'Представление',
    'ИмяСобытия', 'Константа', 'УстановитьЗначение');
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', 'Представление',
    'УстановитьСостояниеЧек', 'Платформа.ПанельПараметров.ПеренаправляющийОбработчик',
    'Модель', '', 'Модель', 'Представление', '', 'Представление',
    'ИмяСобытия', 'Константа', 'УстановитьСостояниеЧек');
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', 'Модель',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.Параметр.Классификатор.МодельОбработчикУстановитьЗначение',
    NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', 'Модель',
    'УстановитьСостояниеЧек', 'Платформа.ПанельПараметров.Параметр.Классификатор.МодельОбработчикУстановитьЧек',
    NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', 'Модель',
    'УстановитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.Классификатор.ПредставлениеУстановитьЗначение',
    'Представление', '', 'Представление', 'Модель', '', 'Модель',
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Классификатор.СвязьСМоделью', 'Модель',
    'УстановитьТипОграниченияПараметра', 'Платформа.ПанельПараметров.Параметр.ПредставлениеУстановитьТипОграничения',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Слой.СвязьСМоделью', 'Представление',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.ПеренаправляющийОбработчик',
    'Модель', '', 'Модель', 'Представление', '', 'Представление',
    'ИмяСобытия', 'Константа', 'УстановитьЗначение');
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Слой.СвязьСМоделью', 'Модель',
    'УстановитьЗначение', 'Платформа.ПанельПараметров.Параметр.Слой.МодельОбработчикУстановитьЗначение',
    NULL, NULL, NULL, NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Слой.СвязьСМоделью', 'Модель',
    'УстановитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.ПредставлениеУстановитьЗначение',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Слой.СвязьСМоделью', 'Представление',
    'Редактировать', 'Платформа.ПанельПараметров.Параметр.Слой.ОбработчикХэндбук',
    'Модель', '', 'Модель', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Перечисление.СвязьСМоделью', 'Модель',
    'ПолучитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.Перечисление.МодельПолучитьЗначениеПараметраИзПредст',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.Флаг.СвязьСМоделью', 'Модель',
    'ПолучитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.Флаг.ПредставлениеПолучитьЗначение',
    'Параметр', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.ФлагРасш.СвязьСМоделью', 'Модель',
    'ПолучитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.ФлагРасш.МодельПолучитьЗначениеПараметраИзПредст',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  x = AddBindHandler(:binds, :controllers, :params, :connections, :connectionParams,
    'Платформа.ПанельПараметров.Параметр.ПикЛистРасш.СвязьСМоделью', 'Модель',
    'ПолучитьЗначениеПараметра', 'Платформа.ПанельПараметров.Параметр.ПикЛистРасш.МодельПолучитьЗначениеПараметраИзПредст',
    'Представление', '', 'Представление', NULL, NULL, NULL,
    NULL, NULL, NULL);
  -- The classifier template's own click on its "…": the codes of the layer field's classifier. The
  -- field parameters grown from a layer write the layer and the field into their copies of it.
  x = AddBindHandler(:pdefs, :controllers, :params, :connections, :connectionParams,
    'Классификатор', '', 'РедактироватьПоКлику',
    'Платформа.ПанельПараметров.Параметр.Классификатор.МодельОбработчикХэндбук',
    'ИмяСлоя', 'Константа', '', 'ИмяПоля', 'Константа', '', NULL, NULL, NULL);

  -- The budget lines start as drafts.
  UPDATE LayerData SET DocStateRef = :draft WHERE LayerRef = :budget;

  -- Change requests of reference books: the request header, its changed records (detail
  -- "Изменения", linked by the request) and their changed fields (detail "Детализация"); the
  -- header shows the book it changes as its detail "Редактор" (the alias in "АлиасСлоя").
  -- The natural keys of the book's rows are the texts a save stores: the code, quoted.
  UPDATE LayerData SET NaturalKey = '"' || STRFIELD00 || '"' WHERE LayerRef = :kbk;
  layer = AddLayer('НСИ.Настройки.ПереченьСправочников', 'Перечень справочников', 1000000);
  x = AddField(:layer, 'АлиасСлоя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  UPDATE LayerFields SET NaturalKey = 1 WHERE ID = :x;
  x = AddField(:layer, 'Наименование', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСхемыБлокировок', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, NaturalKey)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Демо.Справочник.КБК', 'Коды бюджетной классификации',
            'Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок', '"Демо.Справочник.КБК"');

  reqFields = AddLayer('НСИ.Заявки.Изменения.Поля', 'Изменённые поля заявок', 1000000);
  x = AddField(:reqFields, 'НомерЗаявки', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:reqFields, 'Алиас', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:reqFields, 'НатуральныйКлюч', 'STRFIELD01', 3, 1, 1024, NULL, NULL);
  x = AddField(:reqFields, 'НатуральныйКлючЗаголовка', 'STRFIELD02', 3, 1, 768, NULL, NULL);
  x = AddField(:reqFields, 'КонтекстЗаголовка', 'STRFIELD03', 3, 1, 1024, NULL, NULL);
  x = AddField(:reqFields, 'ИмяПоля', 'STRFIELD04', 3, 1, 250, NULL, NULL);
  x = AddField(:reqFields, 'Значение', 'STRFIELD05', 3, 2, 1024, NULL, NULL);
  x = AddField(:reqFields, 'СтароеЗначение', 'STRFIELD06', 3, 2, 1024, NULL, NULL);
  x = AddField(:reqFields, 'СтатусИД', 'INTFIELD01', 1, 2, 0, NULL, NULL);

  reqChanges = AddLayer('НСИ.Заявки.Изменения', 'Изменённые записи заявок', 1000000);
  x = AddField(:reqChanges, 'НомерЗаявки', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:reqChanges, 'Алиас', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:reqChanges, 'НатуральныйКлюч', 'STRFIELD01', 3, 1, 1024, NULL, NULL);
  x = AddField(:reqChanges, 'НатуральныйКлючЗаголовка', 'STRFIELD02', 3, 1, 768, NULL, NULL);
  x = AddField(:reqChanges, 'АлиасЗаголовка', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddField(:reqChanges, 'КонтекстЗаголовка', 'STRFIELD04', 3, 1, 1024, NULL, NULL);
  x = AddField(:reqChanges, 'СтатусИД', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:reqChanges, 'Состояние', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:reqChanges, 'КоличествоИзмененныхЗаписейДетали', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:reqChanges, 'ПримечаниеАвтора', 'STRFIELD05', 3, 2, 1024, NULL, NULL);
  x = AddField(:reqChanges, 'ПримечаниеАдминистратора', 'STRFIELD06', 3, 2, 1024, NULL, NULL);
  x = AddField(:reqChanges, 'Детализация', '', 14, -1, 0, 'НСИ.Заявки.Изменения.Поля', NULL);
  UPDATE LayerFields SET AggregationType = 2,
      LinkedName = 'Алиас=Алиас,НатуральныйКлюч=НатуральныйКлюч,НомерЗаявки=НомерЗаявки'
    WHERE ID = :x;

  reqHeader = AddLayer('НСИ.Заявки.Заголовок', 'Заявки на изменение справочников', 1000000);
  x = AddField(:reqHeader, 'НомерЗаявки', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:reqHeader, 'АлиасСлоя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:reqHeader, 'НомерВерсии', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:reqHeader, 'Примечание', 'STRFIELD01', 3, 2, 1024, NULL, NULL);
  x = AddField(:reqHeader, 'Изменения', '', 14, -1, 0, 'НСИ.Заявки.Изменения', NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'НомерЗаявки=НомерЗаявки'
    WHERE ID = :x;
  x = AddField(:reqHeader, 'Редактор', '', 19, -1, 0, 'АлиасСлоя', NULL);
  UPDATE LayerFields SET AggregationType = 1 WHERE ID = :x;

  -- Request 1 against the book: one modification, one insertion, one deletion and one
  -- modification of a code the book does not hold.
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, NaturalKey)
    VALUES (GEN_ID(G_Shared, 1), :reqHeader, 1, 'Демо.Справочник.КБК',
            'Уточнение кодов на 2025 год', '1');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02,
                         INTFIELD03, STRFIELD05)
    VALUES (GEN_ID(G_Shared, 1), :reqChanges, 1, 'Демо.Справочник.КБК', '"0702 0210100590 611"',
            2, 0, 0, 'Уточнено наименование');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02,
                         INTFIELD03, STRFIELD05)
    VALUES (GEN_ID(G_Shared, 1), :reqChanges, 1, 'Демо.Справочник.КБК', '"0707 0410100590 612"',
            3, 0, 0, 'Новый код');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02,
                         INTFIELD03, STRFIELD05)
    VALUES (GEN_ID(G_Shared, 1), :reqChanges, 1, 'Демо.Справочник.КБК', '"0113 0110100190 244"',
            1, 0, 0, 'Код больше не применяется');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02,
                         INTFIELD03, STRFIELD05)
    VALUES (GEN_ID(G_Shared, 1), :reqChanges, 1, 'Демо.Справочник.КБК', '"0505 0910100190 244"',
            2, 0, 0, 'Код исключён из справочника раньше заявки');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 1, 'Демо.Справочник.КБК', '"0702 0210100590 611"',
            'Наименование', 'Субсидии школам и гимназиям на выполнение задания',
            'Субсидии школам на выполнение задания', 2);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 1, 'Демо.Справочник.КБК', '"0707 0410100590 612"',
            'Код', '0707 0410100590 612', NULL, 3);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 1, 'Демо.Справочник.КБК', '"0707 0410100590 612"',
            'Наименование', 'Субсидии на отдых детей', NULL, 3);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 1, 'Демо.Справочник.КБК', '"0113 0110100190 244"',
            'Наименование', NULL, 'Закупка оргтехники', 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 1, 'Демо.Справочник.КБК', '"0505 0910100190 244"',
            'Наименование', 'Прочие закупки товаров', 'Закупки товаров', 2);
  -- Request 2 against the same book, competing with request 1 over one name and renaming one
  -- more code: the administrator compares the two and chooses.
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, NaturalKey)
    VALUES (GEN_ID(G_Shared, 1), :reqHeader, 2, 'Демо.Справочник.КБК',
            'Наименования по новому перечню', '2');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02,
                         INTFIELD03, STRFIELD05)
    VALUES (GEN_ID(G_Shared, 1), :reqChanges, 2, 'Демо.Справочник.КБК', '"0702 0210100590 611"',
            2, 0, 0, 'Наименование по перечню');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02,
                         INTFIELD03, STRFIELD05)
    VALUES (GEN_ID(G_Shared, 1), :reqChanges, 2, 'Демо.Справочник.КБК', '"0801 0810100590 611"',
            2, 0, 0, 'Уточнён получатель');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 2, 'Демо.Справочник.КБК', '"0702 0210100590 611"',
            'Наименование', 'Субсидии общеобразовательным школам на муниципальное задание',
            'Субсидии школам на выполнение задания', 2);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, STRFIELD05,
                         STRFIELD06, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :reqFields, 2, 'Демо.Справочник.КБК', '"0801 0810100590 611"',
            'Наименование', 'Субсидии библиотекам и музеям', 'Субсидии библиотекам', 2);
  -- Declared views (system layers "Платформа.Представления." and "Платформа.Стили."): the
  -- composite view "Демо.Представление.Расходы" of the border manager: the label "Заголовок"
  -- ("Расходы бюджета") at the top, the grid "Грид" below; the label's style "Демо.Заголовок"
  -- of the sheet "Демо.Стили" inherits the global style "Демо.Надпись" and centres it.
  layer = AddLayer('Платформа.Представления.ОписаниеПредставлений', 'Описания представлений', 99000000);
  vdefs = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяПредставления', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'Вид', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДРаскладки', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДТаблицыСтилей', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ОписаниеТочекПодключения', 'События представлений', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяТочкиПодключения', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПредставления', 'INTFIELD00', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ОписаниеСвойств', 'Свойства представлений', 99000000);
  vprops = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСвойства', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПредставления', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ЗначениеПоУмолчанию', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ОписаниеСтруктурыПредставлений', 'Компоненты представлений', 99000000);
  vcomps = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяКомпонента', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПредставления', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДТипаКомпонента', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСтиля', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ОписаниеНастроекКомпонентов', 'Настройки компонентов', 99000000);
  vsettings = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДКомпонента', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСвойства', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD00', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ОписаниеОбработчиковКомпонентов', 'Обработчики компонентов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДКомпонента', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДТочкиПодключения', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДКонтроллера', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ОписаниеПередачиПараметров', 'Параметры обработчиков компонентов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДОбработчика', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПараметра', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяПровайдераЗначения', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'СтрокаПолучения', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяКонвертераТипа', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'НаправлениеПередачи', 'INTFIELD02', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Компоненты.ОписанияТочекПодключения', 'Делегаты компонентов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяДелегата', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИмяТочкиПодключения', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Стили.ОписаниеСтилевыхТаблиц', 'Стилевые таблицы', 99000000);
  sheet = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСтилевойТаблицы', 'STRFIELD00', 3, 1, 250, NULL, NULL);

  layer = AddLayer('Платформа.Стили.ОписаниеСтилей', 'Стили', 99000000);
  styles = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСтиля', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ИДСтилевойТаблицы', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДПредка', 'INTFIELD01', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Стили.ОписаниеНастроек', 'Настройки стилей', 99000000);
  ssettings = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСтиля', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСвойства', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  layer = AddLayer('Платформа.Стили.Глобальные.ОписаниеСтилей', 'Глобальные стили', 99000000);
  gstyles = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСтиля', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПредка', 'INTFIELD00', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Стили.Глобальные.ОписаниеНастроек', 'Настройки глобальных стилей', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДСтиля', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяСвойства', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  -- The global style: captions on the left with a hint; the sheet's style centres them.
  baseStyle = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:baseStyle, :gstyles, 'Демо.Надпись');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :baseStyle, 'Alignment', '0');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :baseStyle, 'Hint', 'Расходы бюджета по строкам КБК');
  x = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:x, :sheet, 'Демо.Стили');
  sheet = x;
  titleStyle = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:titleStyle, :styles, 'Демо.Заголовок', :sheet, :baseStyle);
  -- Its own setting names the inherited one in other letters: it takes the inherited place.
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :ssettings, :titleStyle, 'alignment', '2');

  -- The layout of the view: the label at the top, the grid in the middle, both the view's own.
  demoLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:demoLayout, :layouts, 'Демо.Раскладка.Расходы',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :demoLayout, 'Заголовок', 0, NULL, 'Представление',
                    AddText(:properties, 'NORTH'), NULL);
  x = AddLayoutItem(:layoutItems, :demoLayout, 'Грид', 0, NULL, 'Представление',
                    AddText(:properties, 'CENTER'), NULL);

  -- The kinds the components are made of, then the composite view.
  labelKind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:labelKind, :vdefs, 'Платформа.Представления.Метка', 0);
  caption = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, STRFIELD01)
    VALUES (:caption, :vprops, 'Caption', :labelKind, NULL);
  gridKind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:gridKind, :vdefs, 'Платформа.Представления.Грид', 0);
  x = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:x, :vdefs, 'Демо.Представление.Расходы', 1, :demoLayout, :sheet);
  panel = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:panel, :vcomps, 'Заголовок', :x, :labelKind, :titleStyle);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :vsettings, :panel, :caption, 'Расходы бюджета');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Грид', :x, :gridKind, NULL);

  -- Button panels ("Платформа.Представления.ПанелиКнопок."): "Демо.Панель" of three buttons,
  -- stored out of their order ("Индекс" puts them in it).
  layer = AddLayer('Платформа.Представления.ПанелиКнопок.ОписаниеПанелей', 'Панели кнопок', 99000000);
  toolbars = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ПоказыватьПодсказки', 'INTFIELD00', 1, 2, 0, NULL, NULL);

  layer = AddLayer('Платформа.Представления.ПанелиКнопок.ОписаниеКнопок', 'Кнопки панелей', 99000000);
  buttons = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Название', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Текст', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Подсказка', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Картинка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Стиль', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Нажата', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'СсылкаНаПанельКнопок', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Индекс', 'INTFIELD04', 1, 2, 0, NULL, NULL);

  panel = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:panel, :toolbars, 'Демо.Панель', 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD00, INTFIELD01,
                         INTFIELD02, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :buttons, 'Сохранить', 'Сохранить', 'Сохранить изменения', 2, 0,
            0, :panel, 3);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD00, INTFIELD01,
                         INTFIELD02, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :buttons, 'Добавить', 'Добавить', 'Добавить строку', 0, 0, 0,
            :panel, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD00, INTFIELD01,
                         INTFIELD02, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :buttons, 'Удалить', 'Удалить', 'Удалить строку', 1, 0, 0,
            :panel, 2);

  -- A user interface declared in metadata ("Платформа.Интерфейсы.ОписаниеИнтерфейсов"):
  -- "Демо.Интерфейс.Расходы" over the view "Демо.Представление.Расходы". Its component structure
  -- puts the layer "Демо.Бюджет.Расходы" into the interface's cache as "Модель" (owned: it goes
  -- with the interface); its start pipeline binds the layer to the view's grid "Грид", then
  -- opens its data (bound first, a shown window's grid fills as the rows are read).
  layer = AddLayer('Платформа.Интерфейсы.ОписаниеИнтерфейсов', 'Описания интерфейсов', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'ИДПредставления', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  uiDef = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    SELECT :uiDef, :layer, 'Демо.Интерфейс.Расходы', d.ID FROM LayerData d
      WHERE d.LayerRef = :vdefs AND d.STRFIELD00 = 'Демо.Представление.Расходы';
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :uiDef, 'Модель', 'Фабрика',
            'Объект[Демо.Бюджет.Расходы]', 10, 1);
  p1 = AddController(:controllers, 'Платформа.Слои.ОткрытьДанные', 0);
  p2 = AddParam(:params, :p1, 'Слой', 0);
  step = AddStep(:steps, :uiDef, :p1, 'Открытие', 10);
  x = AddPassing(:passing, :step, :p2, 'Контейнер', 'Модель');
  p1 = AddController(:controllers, 'Платформа.Слои.Грид.СвязатьСлойСГридом', 0);
  p2 = AddParam(:params, :p1, 'Грид', 0);
  p3 = AddParam(:params, :p1, 'Слой', 0);
  step = AddStep(:steps, :uiDef, :p1, 'Связывание', 20);
  x = AddPassing(:passing, :step, :p2, 'Контейнер', 'Представление.Элемент[Грид]');
  x = AddPassing(:passing, :step, :p3, 'Контейнер', 'Модель');

END^

-- The demo users in the database's tables of rights, under their IDs in the users' layer (a block
-- of its own: the first block is at its limit of table contexts): "tester" is in the group
-- "Плановый отдел", which manages the tasks of the budget layer; "SYSDBA" may change its data
-- (what the layer-description editor's rights pages show and the forms check).
EXECUTE BLOCK AS
  DECLARE users INTEGER;
  DECLARE budget INTEGER;
  DECLARE sysdba INTEGER;
  DECLARE tester INTEGER;
  DECLARE planners INTEGER;
  DECLARE execRight INTEGER;
  DECLARE modifyRight INTEGER;
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Права.Пользователи' INTO :users;
  SELECT ID FROM Layers WHERE Alias = 'Демо.Бюджет.Расходы' INTO :budget;
  SELECT ID FROM LayerData WHERE LayerRef = :users AND STRFIELD00 = 'SYSDBA' INTO :sysdba;
  SELECT ID FROM LayerData WHERE LayerRef = :users AND STRFIELD00 = 'tester' INTO :tester;
  INSERT INTO DBUsers (ID, UserName) VALUES (:sysdba, 'SYSDBA');
  INSERT INTO DBUsers (ID, UserName) VALUES (:tester, 'tester');
  planners = GEN_ID(G_Shared, 1);
  INSERT INTO DBGroups (ID, Name) VALUES (:planners, 'Плановый отдел');
  INSERT INTO UsersInGroups (UserRef, GroupRef) VALUES (:tester, :planners);
  execRight = GEN_ID(G_Shared, 1);
  INSERT INTO DBRights (ID, RightKindRef, ObjectKindRef) VALUES (:execRight, 6, 14000000);
  modifyRight = GEN_ID(G_Shared, 1);
  INSERT INTO DBRights (ID, RightKindRef, ObjectKindRef) VALUES (:modifyRight, 7, 14000000);
  INSERT INTO GroupsRights (GroupRef, RightRef, ObjectKindRef, ObjRef)
    VALUES (:planners, :execRight, 14000000, :budget);
  INSERT INTO UsersRights (UserRef, RightRef, ObjectKindRef, IsReject, ObjRef)
    VALUES (:sysdba, :modifyRight, 14000000, 0, :budget);
END^

-- The first panel's whole numbers are typed or stepped by the arrows of a spin box: the integer
-- template's style (a block of its own: the first block is at its limit of table contexts). The
-- budget lines' money sums are totalled ("SUM": the grid's totals row under their columns and the
-- sums of the chosen lines).
EXECUTE BLOCK AS
  DECLARE style INTEGER;
BEGIN
  UPDATE LayerFields SET AggregateFunc = 'SUM'
    WHERE FieldName IN ('Сумма2025', 'Сумма2026', 'Сумма2027') AND RecordIndex =
      (SELECT ID FROM Layers WHERE Alias = 'Демо.Бюджет.Расходы');
  style = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02)
    VALUES (:style, (SELECT ID FROM Layers WHERE Alias = 'Платформа.ПанельПараметров.СтилиПараметров'),
            'Целое', 'ebsUpDown', '');
  UPDATE LayerData SET INTFIELD07 = :style
    WHERE STRFIELD01 = 'Шаблон.Целое' AND LayerRef =
      (SELECT ID FROM Layers WHERE Alias = 'Платформа.ПанельПараметров.ПараметрыОграничений');
END^

-- Wizards, in a block of their own (one block holds at most 256 table contexts).
EXECUTE BLOCK AS
  DECLARE layer INTEGER;
  DECLARE x INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE p3 INTEGER;
  DECLARE step INTEGER;
  DECLARE panel INTEGER;
  DECLARE handler INTEGER;
  DECLARE demoLayout INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE vprops INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE vsettings INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE steps INTEGER;
  DECLARE passing INTEGER;
  DECLARE connections INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE uiDef INTEGER;
  DECLARE wizards INTEGER;
  DECLARE wizardSteps INTEGER;
  DECLARE wizard INTEGER;
  DECLARE wizardUi INTEGER;
  DECLARE frameView INTEGER;
  DECLARE formKind INTEGER;
  DECLARE memoKind INTEGER;
  DECLARE panelKind INTEGER;
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250), layerType INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, :layerType, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END

  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                            clsName VARCHAR(250), enumRef INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, EnumRef, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, :clsName,
              :enumRef, 0, 0, 0, :pos);
    RETURN id;
  END

  DECLARE FUNCTION AddController(layerId INTEGER, name VARCHAR(200), kind INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:id, :layerId, :name, :kind, 0);
    RETURN id;
  END

  DECLARE FUNCTION AddParam(layerId INTEGER, controllerId INTEGER, name VARCHAR(200),
                            direction INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :controllerId, :name, 'Variant', :direction, 0);
    RETURN id;
  END

  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END

  DECLARE FUNCTION AddPassing(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                              source VARCHAR(200), sourceString VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END

  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END

  DECLARE FUNCTION AddLayoutItem(layerId INTEGER, layoutId INTEGER, name VARCHAR(250),
                                 kind INTEGER, cls VARCHAR(250), source VARCHAR(250),
                                 propertyId INTEGER, multiple INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                           STRFIELD02, INTFIELD03, INTFIELD10)
      VALUES (:id, :layerId, :layoutId, :name, :kind, :cls, :source, :propertyId, :multiple);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСвойств' INTO :vprops;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеНастроекКомпонентов'
    INTO :vsettings;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров' INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :passing;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM LayerData WHERE LayerRef = :uiLayer AND STRFIELD00 = 'Демо.Интерфейс.Расходы'
    INTO :uiDef;
  -- The wizard interface "Платформа.Мастера.ИнтерфейсМастера": a form whose start pipeline puts
  -- the frame "Фрейм" (its own object) in the middle; the frame is the composite view
  -- "Платформа.Мастера.РамкаМастера": the help "Справка" at the top, the area "Подложка" for the
  -- steps' interfaces, the button panel "ПанельУправления" (50 high) at the bottom.
  formKind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:formKind, :vdefs, 'Платформа.Представления.Форма', 0);
  memoKind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:memoKind, :vdefs, 'Платформа.Представления.РедакторТекста', 0);
  panelKind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:panelKind, :vdefs, 'Платформа.Представления.Панель', 0);
  demoLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:demoLayout, :layouts, 'Платформа.Мастера.РаскладкаРамки',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :demoLayout, 'Справка', 0, NULL, 'Представление',
                    AddText(:properties, 'NORTH'), NULL);
  UPDATE LayerData SET INTFIELD09 = 60 WHERE ID = :x;
  x = AddLayoutItem(:layoutItems, :demoLayout, 'Подложка', 2, NULL, NULL,
                    AddText(:properties, 'CENTER'), 0);
  x = AddLayoutItem(:layoutItems, :demoLayout, 'ПанельУправления', 0, NULL, 'Представление',
                    AddText(:properties, 'SOUTH'), NULL);
  UPDATE LayerData SET INTFIELD09 = 50 WHERE ID = :x;
  frameView = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:frameView, :vdefs, 'Платформа.Мастера.РамкаМастера', 1, :demoLayout, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Справка', :frameView, :memoKind, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'ПанельУправления', :frameView, :panelKind, NULL);
  wizardUi = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:wizardUi, :uiLayer, 'Платформа.Мастера.ИнтерфейсМастера', :formKind);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :wizardUi, 'Фрейм', 'Фабрика',
            'Объект[Платформа.Мастера.РамкаМастера]', 10, 1);
  p1 = AddController(:controllers, 'Платформа.Представления.ПоместитьПредставление', 0);
  p2 = AddParam(:params, :p1, 'Представление', 0);
  p3 = AddParam(:params, :p1, 'Подложка', 0);
  x = AddParam(:params, :p1, 'СвойстваРаскладки', 0);
  step = AddStep(:steps, :wizardUi, :p1, 'Рамка', 10);
  p1 = AddPassing(:passing, :step, :p2, 'Контейнер', 'Фрейм');
  p1 = AddPassing(:passing, :step, :p3, 'Контейнер', 'Представление');
  p1 = AddPassing(:passing, :step, :x, 'Константа', 'CENTER');

  -- Wizards ("Платформа.Мастера."): "Демо.Мастер.НоваяСтрока", two steps over the budget lines'
  -- interface with their help texts; no buttons of their own, so each step gets the standard four,
  -- which "Платформа.Мастера.НастроитьСистемныеКнопки" lays out and wires.
  layer = AddLayer('Платформа.Мастера.ОписаниеМастеров', 'Описания мастеров', 99000000);
  wizards = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'Надпись', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ВысотаОкнаМастера', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ШиринаОкнаМастера', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИзменятьРазмерОкна', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  layer = AddLayer('Платформа.Мастера.ОписаниеШаговМастера', 'Шаги мастеров', 99000000);
  wizardSteps = layer;
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДИнтерфейса', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'НомерШага', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяШага', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПомощьШага', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  layer = AddLayer('Платформа.Мастера.ОписаниеКнопок', 'Кнопки мастеров', 99000000);
  x = AddField(:layer, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИДЗаголовка', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ИмяКнопки', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'НадписьКнопки', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ШиринаКнопки', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ВысотаКнопки', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ОтступКнопкиСлева', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'ОтступКнопкиСверху', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  wizard = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:wizard, :wizards, 'Демо.Мастер.НоваяСтрока', 'Новая строка расходов', 360, 520, 2);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wizardSteps, :wizard, :uiDef, 1, 'Выбор',
            'Шаг 1. Выберите строку расходов бюджета, рядом с которой появится новая.');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wizardSteps, :wizard, :uiDef, 2, 'Проверка',
            'Шаг 2. Проверьте строки и нажмите «Ок», чтобы завершить.');
  handler = AddController(:controllers, 'Платформа.Мастера.НастроитьСистемныеКнопки', 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connections, '', '', :wizard, 'ДобавлениеСистемныхКнопок',
            :handler, 0);
END^

-- Workplaces and their interface, in a block of their own: the first one holds as many
-- statements as one block may.
EXECUTE BLOCK AS
  DECLARE layer INTEGER;
  DECLARE x INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE steps INTEGER;
  DECLARE passing INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE p3 INTEGER;
  DECLARE step INTEGER;
  DECLARE workplaces INTEGER;
  DECLARE wpEntries INTEGER;
  DECLARE wp INTEGER;
  DECLARE wpView INTEGER;
  DECLARE wpLayout INTEGER;
  DECLARE wpUi INTEGER;

  -- A layer of the data table; answers its ID.
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250), layerType INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, :layerType, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END

  -- A field at the end of the layer's fields; answers its ID.
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                            clsName VARCHAR(250), enumRef INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, EnumRef, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, :clsName,
              :enumRef, 0, 0, 0, :pos);
    RETURN id;
  END

  -- A text row of a layer of layouts (a manager name or a constraint text); answers its ID.
  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END

  -- An item of a layout: its name, kind (0 control, 1 container, 2 area), element class, control
  -- source, constraint record and whether an area holds several controls.
  DECLARE FUNCTION AddLayoutItem(layerId INTEGER, layoutId INTEGER, name VARCHAR(250),
                                 kind INTEGER, cls VARCHAR(250), source VARCHAR(250),
                                 propertyId INTEGER, multiple INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                           STRFIELD02, INTFIELD03, INTFIELD10)
      VALUES (:id, :layerId, :layoutId, :name, :kind, :cls, :source, :propertyId, :multiple);
    RETURN id;
  END

  -- A stored controller definition (kind 0 a registered controller, 1 a pipeline, 2 a script).
  DECLARE FUNCTION AddController(layerId INTEGER, name VARCHAR(200), kind INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:id, :layerId, :name, :kind, 0);
    RETURN id;
  END

  -- A parameter of a controller definition (direction 0 in, 1 out, 2 both).
  DECLARE FUNCTION AddParam(layerId INTEGER, controllerId INTEGER, name VARCHAR(200),
                            direction INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :controllerId, :name, 'Variant', :direction, 0);
    RETURN id;
  END

  -- A step of a pipeline: the controller definition it performs, its identifier and priority.
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END

  -- Where a step takes a parameter from: a source ("Параметры", "Константа" or a step) and its
  -- string.
  DECLARE FUNCTION AddPassing(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                              source VARCHAR(200), sourceString VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END

BEGIN
  -- The layers of the first block this one writes into.
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :passing;

  -- Workplaces ("Платформа.Интерфейсы.РабочиеМеста."): a workplace names its interfaces in the
  -- detail "Интерфейсы"; an entry stands under the entry whose "ИДИнтерфейса" its
  -- "ИДЗаглавногоИнтерфейса" holds (0 at the top), in the order of "Позиция". An entry may name
  -- a layer instead ("Справочник КБК"): the main window opens the layer's grid form; or a form of
  -- a server library by its program identifier ("velmar.TaxEnums"): it opens in its tab.
  workplaces = AddLayer('Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест', 'Рабочие места',
                        99000000);
  x = AddField(:workplaces, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:workplaces, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:workplaces, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:workplaces, 'Имя', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:workplaces, 'Интерфейсы', '', 14, -1, 0,
               'Платформа.Интерфейсы.РабочиеМеста.ИнтерфейсыРабочегоМеста', NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'ИДРабочегоМеста=ИД' WHERE ID = :x;
  wpEntries = AddLayer('Платформа.Интерфейсы.РабочиеМеста.ИнтерфейсыРабочегоМеста',
                       'Интерфейсы рабочих мест', 99000000);
  x = AddField(:wpEntries, 'ID', 'ID', 1, 0, 0, NULL, NULL);
  x = AddField(:wpEntries, 'LayerRef', 'LayerRef', 1, 0, 0, NULL, NULL);
  x = AddField(:wpEntries, 'ИД', 'ID', 1, 2, 0, NULL, NULL);
  x = AddField(:wpEntries, 'ИДРабочегоМеста', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:wpEntries, 'ИДИнтерфейса', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:wpEntries, 'ИДЗаглавногоИнтерфейса', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:wpEntries, 'Позиция', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:wpEntries, 'Заголовок', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:wpEntries, 'ИмяИнтерфейса', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  wp = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:wp, :workplaces, 'Демо.РабочееМесто');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 1, 0, 1, 'Расходы бюджета',
            'Демо.Интерфейс.Расходы');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 2, 0, 2, 'Справочник КБК',
            'Демо.Справочник.КБК');
  -- Two forms of the library of forms, named by their program identifiers (after the layer
  -- designer, entry 3, which the designer's part below adds).
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 4, 0, 4, 'Справочник слоёв',
            'velmar.TaxLayerHandBook');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 5, 0, 5, 'Перечисления', 'velmar.TaxEnums');
  -- A form with what it types into the panel: the budget layer in a plain grid.
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 6, 0, 6, 'Слой таблицей',
            'velmar.TaxLayersLinear $Layer=Демо.Бюджет.Расходы');
  -- The editor of layer descriptions (an administrator's form).
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 9, 0, 9, 'Описания слоёв', 'velmar.TaxLayers');
  -- The budget layer requires the control of the limits (a row of the layer itself, no task's).
  INSERT INTO LayerNeedControl (ControlRef, SoftControl, LayerRef)
    SELECT c.ID, 0, l.ID FROM Layers l, Layers c
    WHERE l.Alias = 'Демо.Бюджет.Расходы' AND c.Alias = 'Демо.Бюджет.Лимиты';
  wp = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:wp, :workplaces, 'Демо.РабочееМесто.Планирование');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 20, 0, 2, 'Исполнение', 'Демо.Интерфейс.Расходы');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 21, 20, 1, 'Кассовый план',
            'Демо.Интерфейс.Расходы');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 10, 0, 1, 'Планирование',
            'Демо.Интерфейс.Расходы');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 12, 10, 2, 'Уточнения', 'Демо.Интерфейс.Расходы');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :wp, 11, 10, 1, 'Проект бюджета',
            'Демо.Интерфейс.Расходы');
  -- The interface of the workplace: a block tree filled with the workplace's interfaces.
  wpLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:wpLayout, :layouts, 'Демо.Раскладка.РабочееМесто',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :wpLayout, 'Селектор', 0, NULL, 'Представление',
                    AddText(:properties, 'CENTER'), NULL);
  x = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:x, :vdefs, 'Платформа.Представления.ДеревоБлоков', 0);
  wpView = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:wpView, :vdefs, 'Демо.Представление.РабочееМесто', 1, :wpLayout, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Селектор', :wpView, :x, NULL);
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :layer;
  wpUi = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:wpUi, :layer, 'Демо.Интерфейс.РабочееМесто', :wpView);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :wpUi, 'Модель', 'Фабрика',
            'Объект[Демо.РабочееМесто]', 10, 1);
  p1 = AddController(:controllers, 'Платформа.Интерфейсы.РабочиеМеста.ЗаполнитьБлоки', 0);
  p2 = AddParam(:params, :p1, 'Модель', 0);
  p3 = AddParam(:params, :p1, 'Селектор', 0);
  step = AddStep(:steps, :wpUi, :p1, 'Блоки', 10);
  x = AddPassing(:passing, :step, :p2, 'Контейнер', 'Модель');
  x = AddPassing(:passing, :step, :p3, 'Контейнер', 'Представление.Элемент[Селектор]');
  -- The workplace list the main window shows when the program starts (a system property).
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Свойства' INTO :layer;
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, 'Платформа.Интерфейсы.РабочееМестоПоУмолчанию',
            'Демо.Интерфейс.РабочееМесто');
END^


-- The document editor, in a block of its own: the level view "Платформа.Интерфейсы.
-- РедакторДокументов.ПредставлениеУровня" (the table editor "Платформа.Представления.
-- РедакторТаблицы", a grid, over the detail tabs "Закладки"), the binds of both views with a
-- layer (objects "Представление" and "Модель"), and the interface
-- "Демо.Интерфейс.РедакторДокументов" over the level view: the change requests as its
-- "Модель", its start pipeline opening them, binding them to the grid and filling the tabs with
-- their details. A workplace's entries are no detail to show (hidden in the grid).
EXECUTE BLOCK AS
  DECLARE x INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE steps INTEGER;
  DECLARE passing INTEGER;
  DECLARE bindTypes INTEGER;
  DECLARE binds INTEGER;
  DECLARE bindNames INTEGER;
  DECLARE bindType INTEGER;
  DECLARE gridKind INTEGER;
  DECLARE tabsKind INTEGER;
  DECLARE tableLayout INTEGER;
  DECLARE tableView INTEGER;
  DECLARE levelLayout INTEGER;
  DECLARE levelView INTEGER;
  DECLARE ui INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE p3 INTEGER;
  DECLARE p4 INTEGER;
  DECLARE p5 INTEGER;
  DECLARE step INTEGER;

  -- A text row of a layer (a manager name, a constraint text, a bind type); answers its ID.
  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END

  -- A named row pointing at another row (a bind or an object name of a bind type).
  DECLARE FUNCTION AddNamed(layerId INTEGER, name VARCHAR(250), ref INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00) VALUES (:id, :layerId, :name, :ref);
    RETURN id;
  END

  -- A control item of a layout with its constraint.
  DECLARE FUNCTION AddLayoutItem(layerId INTEGER, layoutId INTEGER, name VARCHAR(250),
                                 propertyId INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                           STRFIELD02, INTFIELD03, INTFIELD10)
      VALUES (:id, :layerId, :layoutId, :name, 0, NULL, 'Представление', :propertyId, NULL);
    RETURN id;
  END

  -- A row of views: a view (its kind 0 plain, 1 composite, and its layout) or a component (the
  -- view it belongs to, and the view it is made as).
  DECLARE FUNCTION AddView(layerId INTEGER, name VARCHAR(250), kind INTEGER, ref INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :name, :kind, :ref, NULL);
    RETURN id;
  END

  -- A step of the interface's start pipeline performing a stored controller.
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END

  -- Where a step takes a parameter from.
  DECLARE FUNCTION AddPassing(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                              source VARCHAR(200), sourceString VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END

  -- A parameter of a stored controller definition (direction 0 in, 1 out, 2 both).
  DECLARE FUNCTION AddParam(layerId INTEGER, controllerId INTEGER, name VARCHAR(200),
                            direction INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :controllerId, :name, 'Variant', :direction, 0);
    RETURN id;
  END

BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :passing;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеВидовСоединений'
    INTO :bindTypes;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеСоединений'
    INTO :binds;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеИменОбъектов'
    INTO :bindNames;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :vdefs
    AND STRFIELD00 = 'Платформа.Представления.Грид' INTO :gridKind;

  UPDATE LayerFields SET Hidden = 2 WHERE FieldName = 'Интерфейсы' AND RecordIndex =
    (SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест');
  -- The request header's columns in the editor's grid read as captions, short enough that the
  -- requests' notes show whole in the editor's window.
  UPDATE LayerFields SET DisplayLabel = CASE FieldName WHEN 'НомерЗаявки' THEN 'Заявка'
                                                       WHEN 'АлиасСлоя' THEN 'Справочник'
                                                       ELSE 'Версия' END
    WHERE FieldName IN ('НомерЗаявки', 'АлиасСлоя', 'НомерВерсии') AND RecordIndex =
      (SELECT ID FROM Layers WHERE Alias = 'НСИ.Заявки.Заголовок');

  -- The table editor: a grid filling it.
  tableLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:tableLayout, :layouts, 'Платформа.Представления.Раскладка.РедакторТаблицы',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :tableLayout, 'Грид', AddText(:properties, 'CENTER'));
  tableView = AddView(:vdefs, 'Платформа.Представления.РедакторТаблицы', 1, :tableLayout);
  x = AddView(:vcomps, 'Грид', :tableView, :gridKind);
  -- The level view: the table editor over the detail tabs.
  tabsKind = AddView(:vdefs, 'Платформа.Представления.ПанельЗакладок', 0, NULL);
  levelLayout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:levelLayout, :layouts, 'Платформа.Интерфейсы.РедакторДокументов.Раскладка.Уровень',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :levelLayout, 'РедакторТаблицы', AddText(:properties, 'CENTER'));
  -- The table editor is a panel without a size of its own: a level shown alone (an editor's
  -- window) is as large as its records need.
  UPDATE LayerData SET INTFIELD08 = 600, INTFIELD09 = 240 WHERE ID = :x;
  x = AddLayoutItem(:layoutItems, :levelLayout, 'Закладки', AddText(:properties, 'SOUTH'));
  levelView = AddView(:vdefs, 'Платформа.Интерфейсы.РедакторДокументов.ПредставлениеУровня', 1,
                      :levelLayout);
  x = AddView(:vcomps, 'РедакторТаблицы', :levelView, :tableView);
  x = AddView(:vcomps, 'Закладки', :levelView, :tabsKind);

  -- The binds of the level view and of the table editor with their layer.
  bindType = AddText(:bindTypes, 'Платформа.Интерфейсы.РедакторДокументов.СвязьСоСлоем');
  x = AddNamed(:bindNames, 'Представление', :bindType);
  x = AddNamed(:bindNames, 'Модель', :bindType);
  x = AddNamed(:binds, 'Платформа.Интерфейсы.РедакторДокументов.СвязьУровняСоСлоем', :bindType);
  x = AddNamed(:binds, 'Платформа.Представления.РедакторТаблицы.СвязьСоСлоем', :bindType);

  -- The demo document editor over the change requests.
  ui = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:ui, :uiLayer, 'Демо.Интерфейс.РедакторДокументов', :levelView);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :ui, 'Модель', 'Фабрика',
            'Объект[НСИ.Заявки.Заголовок]', 10, 1);
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers
    AND STRFIELD00 = 'Платформа.Слои.ОткрытьДанные' INTO :p1;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Слой' INTO :p2;
  step = AddStep(:steps, :ui, :p1, 'Открытие', 20);
  x = AddPassing(:passing, :step, :p2, 'Контейнер', 'Модель');
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers
    AND STRFIELD00 = 'Платформа.Слои.Грид.СвязатьСлойСГридом' INTO :p1;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Грид' INTO :p2;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Слой' INTO :p3;
  -- Bound before the open: a shown window's grid fills as the rows are read.
  step = AddStep(:steps, :ui, :p1, 'Связывание', 30);
  x = AddPassing(:passing, :step, :p2, 'Контейнер',
                 'Представление.Элемент[РедакторТаблицы].Элемент[Грид]');
  x = AddPassing(:passing, :step, :p3, 'Контейнер', 'Модель');
  p1 = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:p1, :controllers,
            'Платформа.Интерфейсы.РедакторДокументов.Слои.ЗаполнитьТабыДетализаций', 0, 0);
  p2 = AddParam(:params, :p1, 'ПанельЗакладок', 0);
  p3 = AddParam(:params, :p1, 'Слой', 0);
  p4 = AddParam(:params, :p1, 'Создать', 0);
  p5 = AddParam(:params, :p1, 'Представление', 0);
  step = AddStep(:steps, :ui, :p1, 'Закладки', 10);
  x = AddPassing(:passing, :step, :p2, 'Контейнер', 'Представление.Элемент[Закладки]');
  x = AddPassing(:passing, :step, :p3, 'Контейнер', 'Модель');
  x = AddPassing(:passing, :step, :p4, 'Константа', '1');
  x = AddPassing(:passing, :step, :p5, 'Контейнер', 'Представление');
END^


-- "$Layer.КБК" of "Демо.Параметры.Расходы", in a block of its own: a whole-number parameter of a
-- reference book, whose edit button shows the budget classification codes
-- ("Демо.Справочник.КБК") as the choice "Выбор значения"; the "ID" of the record chosen becomes
-- its value, which filters the lines by their code.
EXECUTE BLOCK AS
  DECLARE structure INTEGER;
  DECLARE settings INTEGER;
  DECLARE collections INTEGER;
  DECLARE collection INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE connections INTEGER;
  DECLARE connectionParams INTEGER;
  DECLARE item INTEGER;
  DECLARE handler INTEGER;
  DECLARE connection INTEGER;
  DECLARE p INTEGER;
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :structure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеНастроекСвойств'
    INTO :settings;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.ПараметрыОграничений.ОписаниеПараметров'
    INTO :collections;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :collections
    AND STRFIELD00 = 'Демо.Параметры.Расходы' INTO :collection;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :connectionParams;

  -- The parameter, after the three of the collection (the lowest priority comes last).
  item = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:item, :structure, :collection, '$Layer.КБК', 'Фабрика',
            'Объект[Платформа.ПараметрыОграничений.Параметр.Целое]', 5, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :settings, :item, 'Имя', '$Layer.КБК');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :settings, :item, 'Название', 'КБК');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :settings, :item, 'ЭтоСправочник', '1');

  -- Its edit button: the reference book of the codes, the field "ID" of the record chosen.
  handler = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:handler, :controllers,
            'Платформа.ПараметрыОграничений.Параметр.ПоказатьСправочникДляПараметра', 0, 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
    VALUES (:connection, :connections, '', '', :item, 'ВызватьСправочник', :handler, 0);
  p = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (:p, :params, :handler, 'Параметр', 'Variant', 0, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p, 'Параметры', 'Параметр', 0);
  p = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (:p, :params, :handler, 'Алиас', 'Variant', 0, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p, 'Константа',
            'Демо.Справочник.КБК', 0);
  p = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (:p, :params, :handler, 'ИмяПоля', 'Variant', 0, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p, 'Константа', 'ID', 0);
  p = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (:p, :params, :handler, 'Значение', 'Variant', 1, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :p, 'Параметры', 'Значение', 0);
END^

-- The descriptions of layers and of their fields read the tables of layers and fields: the links
-- to a document (the checks before a move, the links window) are looked for through them, and the
-- multi-version layers are read from them.
EXECUTE BLOCK AS
  DECLARE layer INTEGER;
  DECLARE x INTEGER;

  -- A field of a description layer over a column of its table; answers its ID.
  DECLARE FUNCTION AddColumn(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                             fieldType INTEGER, fieldRole INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, 0, 0, 0, 0, :pos);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Слои.ОписанияСлоев' INTO :layer;
  UPDATE Layers SET TableName = 'Layers' WHERE ID = :layer;
  DELETE FROM LayerFields WHERE RecordIndex = :layer AND FieldName = 'LayerRef';
  UPDATE LayerFields SET DBName = 'Name' WHERE RecordIndex = :layer AND FieldName = 'Наименование';
  UPDATE LayerFields SET DBName = 'Alias' WHERE RecordIndex = :layer AND FieldName = 'АлиасСлоя';
  x = AddColumn(:layer, 'ТаблицаБД', 'TableName', 3, 2);
  x = AddColumn(:layer, 'Многоверсионный', 'UseVersions', 1, 2);
  x = AddColumn(:layer, 'Многобюдж', 'IsMultiBudget', 1, 2);
  -- The record's identifier is the system's: hidden in the grid only (Hidden = 2).
  UPDATE LayerFields SET Hidden = 2 WHERE RecordIndex = :layer AND FieldName = 'ID';

  layer = GEN_ID(G_Shared, 1);
  INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
    VALUES (:layer, 'Описания полей', 99000000, 'LayerFields', 0, 0,
            'Платформа.Слои.ОписанияПолей', '1.00');
  x = AddColumn(:layer, 'ID', 'ID', 1, 0);
  UPDATE LayerFields SET Hidden = 2 WHERE ID = :x;
  x = AddColumn(:layer, 'СлойИД', 'RecordIndex', 1, 2);
  x = AddColumn(:layer, 'ИмяПоля', 'FieldName', 3, 2);
  x = AddColumn(:layer, 'ТипПоля', 'FieldType', 1, 2);
  x = AddColumn(:layer, 'ИмяСубТипа', 'ClsName', 3, 2);
  x = AddColumn(:layer, 'РольПоля', 'FieldRole', 1, 2);
  x = AddColumn(:layer, 'ТипРазыменовки', 'LinkedName', 3, 2);
  x = AddColumn(:layer, 'ГлавноеПолеИД', 'LinkedField', 1, 2);
  -- The properties the designer's field grid edits, each over its column of LayerFields.
  x = AddColumn(:layer, 'ИмяПоляБД', 'DBName', 3, 2);
  x = AddColumn(:layer, 'РазмерПоля', 'FieldSize', 1, 2);
  x = AddColumn(:layer, 'ИмяХранимогоСправочника', 'ClsStoredName', 3, 2);
  x = AddColumn(:layer, 'Маска', 'Mask', 3, 2);
  x = AddColumn(:layer, 'НатуральныйКлюч', 'NaturalKey', 1, 2);
  x = AddColumn(:layer, 'ОбработчикРазыменовок', 'HandlerName', 3, 2);
  x = AddColumn(:layer, 'ТипВключения', 'AggregationType', 1, 2);
  x = AddColumn(:layer, 'ПрикладнойТипИД', 'FieldTypeRef', 1, 2);
  x = AddColumn(:layer, 'ПеречислениеИД', 'EnumRef', 1, 2);
  x = AddColumn(:layer, 'НазваниеКолонки', 'DisplayLabel', 3, 2);
  x = AddColumn(:layer, 'ШиринаКолонки', 'Width', 1, 2);
  x = AddColumn(:layer, 'АгрегирующаяФункция', 'AggregateFunc', 3, 2);
  x = AddColumn(:layer, 'Редактируемость', 'ReadOnly', 1, 2);
  x = AddColumn(:layer, 'Обязательное', 'Required', 1, 2);
  -- A formula longer than one column is kept across the pair of columns, read back whole.
  x = AddColumn(:layer, 'Формула', 'Formula1,Formula2', 3, 2);
  UPDATE LayerFields SET FieldSize = 1024 WHERE ID = :x;

  -- The layer descriptions hold the descriptions of their fields as the detail "Поля".
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Слои.ОписанияСлоев' INTO :layer;
  x = AddColumn(:layer, 'Поля', '', 14, -1);
  UPDATE LayerFields SET ClsName = 'Платформа.Слои.ОписанияПолей', AggregationType = 2,
      LinkedName = 'СлойИД=ID'
    WHERE ID = :x;
END^

-- The layer designer "Демо.Интерфейс.ДизайнерСлоев": the grid of the layer descriptions above the
-- grid of the fields of the layer current when it opens (its detail "Поля"). Its start pipeline
-- opens the descriptions, binds both grids, then runs the designer's controllers that tune the
-- field grid ("Грид", "Слой" and the descriptions as "ГлавныйСлой"); the DB columns the first of
-- them reads are kept in the field layer's parameters, where the controllers it hangs on the
-- field layer's "ИзменениеЗначенияВПоле" find them. The workplace list "Демо.РабочееМесто"
-- opens it as "Дизайнер слоёв".
EXECUTE BLOCK AS
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE steps INTEGER;
  DECLARE stepParams INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE layout INTEGER;
  DECLARE designerView INTEGER;
  DECLARE gridKind INTEGER;
  DECLARE workplaces INTEGER;
  DECLARE wpEntries INTEGER;
  DECLARE ui INTEGER;
  DECLARE step INTEGER;
  DECLARE priority INTEGER;
  DECLARE connector INTEGER;
  DECLARE handler INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE p3 INTEGER;
  DECLARE p4 INTEGER;
  DECLARE x INTEGER;
  DECLARE name VARCHAR(250);
  DECLARE mapping VARCHAR(250);
  DECLARE event VARCHAR(100);

  -- A text row of a layer (a manager name, a constraint text); answers its ID.
  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END

  -- A control item of a layout with its constraint.
  DECLARE FUNCTION AddLayoutItem(layerId INTEGER, layoutId INTEGER, name VARCHAR(250),
                                 propertyId INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                           STRFIELD02, INTFIELD03, INTFIELD10)
      VALUES (:id, :layerId, :layoutId, :name, 0, NULL, 'Представление', :propertyId, NULL);
    RETURN id;
  END

  -- A row of views: a view (its kind 1 composite, and its layout) or a component (the view it
  -- belongs to, and the view it is made as).
  DECLARE FUNCTION AddView(layerId INTEGER, name VARCHAR(250), kind INTEGER, ref INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :name, :kind, :ref, NULL);
    RETURN id;
  END

  -- A stored controller definition by name (kind 0).
  DECLARE FUNCTION AddController(controllers INTEGER, name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:id, :controllers, :name, 0, 0);
    RETURN id;
  END

  -- A parameter of a stored controller definition (direction 0 in, 1 out).
  DECLARE FUNCTION AddParam(layerId INTEGER, controllerId INTEGER, name VARCHAR(200),
                            direction INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :controllerId, :name, 'Variant', :direction, 0);
    RETURN id;
  END

  -- A step of the interface's start pipeline and where one parameter of it comes from.
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END
  DECLARE FUNCTION AddStepSource(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                                 source VARCHAR(200), sourceString VARCHAR(1024)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :stepParams;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;

  -- The view: "Слои" at the top, "Поля" below it.
  layout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:layout, :layouts, 'Демо.Раскладка.ДизайнерСлоев',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = AddLayoutItem(:layoutItems, :layout, 'Слои', AddText(:properties, 'NORTH'));
  UPDATE LayerData SET INTFIELD08 = 900, INTFIELD09 = 200 WHERE ID = :x;
  x = AddLayoutItem(:layoutItems, :layout, 'Поля', AddText(:properties, 'CENTER'));
  UPDATE LayerData SET INTFIELD08 = 900, INTFIELD09 = 300 WHERE ID = :x;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :vdefs
    AND STRFIELD00 = 'Платформа.Представления.Грид' INTO :gridKind;
  designerView = AddView(:vdefs, 'Демо.Представление.ДизайнерСлоев', 1, :layout);
  x = AddView(:vcomps, 'Слои', :designerView, :gridKind);
  x = AddView(:vcomps, 'Поля', :designerView, :gridKind);

  -- The interface over the layer descriptions: opened, and bound to both grids.
  ui = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:ui, :uiLayer, 'Демо.Интерфейс.ДизайнерСлоев', :designerView);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :ui, 'Модель', 'Фабрика',
            'Объект[Платформа.Слои.ОписанияСлоев]', 10, 1);
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers
    AND STRFIELD00 = 'Платформа.Слои.ОткрытьДанные' INTO :p1;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Слой' INTO :p2;
  step = AddStep(:steps, :ui, :p1, 'Открытие', 30);
  x = AddStepSource(:stepParams, :step, :p2, 'Контейнер', 'Модель');
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers
    AND STRFIELD00 = 'Платформа.Слои.Грид.СвязатьСлойСГридом' INTO :p1;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Грид' INTO :p2;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Слой' INTO :p3;
  step = AddStep(:steps, :ui, :p1, 'Слои', 29);
  x = AddStepSource(:stepParams, :step, :p2, 'Контейнер', 'Представление.Элемент[Слои]');
  x = AddStepSource(:stepParams, :step, :p3, 'Контейнер', 'Модель');
  step = AddStep(:steps, :ui, :p1, 'Поля', 28);
  x = AddStepSource(:stepParams, :step, :p2, 'Контейнер', 'Представление.Элемент[Поля]');
  x = AddStepSource(:stepParams, :step, :p3, 'Контейнер', 'Модель.Детализация[Поля]');

  -- The field grid is made: its columns are tuned, in the order of the designer's table.
  priority = 27;
  FOR SELECT TRIM(n) FROM (
        SELECT 1 k, 'НастроитьСписокИменПолейБД' n FROM RDB$DATABASE
        UNION ALL SELECT 3, 'НастроитьПолеНатуральныйКлюч' FROM RDB$DATABASE
        UNION ALL SELECT 4, 'НастроитьПолеИмениСубТипа' FROM RDB$DATABASE
        UNION ALL SELECT 7, 'НастроитьПолеОбработчикаРазыменовок' FROM RDB$DATABASE
        UNION ALL SELECT 8, 'НастроитьПолеТипРазыменовок' FROM RDB$DATABASE
        UNION ALL SELECT 9, 'НастроитьПолеТипВключения' FROM RDB$DATABASE
        UNION ALL SELECT 12, 'НастроитьГридДляПолейСлоя' FROM RDB$DATABASE) ORDER BY k
      INTO :name DO
  BEGIN
    handler = AddController(:controllers, 'Платформа.Слои.Интерфейс.' || :name);
    step = AddStep(:steps, :ui, :handler, :name, :priority);
    priority = priority - 1;
    x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'Грид', 0), 'Контейнер',
                      'Представление.Элемент[Поля]');
    x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'Слой', 0), 'Контейнер',
                      'Модель.Детализация[Поля]');
    x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'ГлавныйСлой', 0),
                      'Контейнер', 'Модель');
    -- The DB columns go out (direction 1) into the field layer's parameters.
    IF (:name = 'НастроитьСписокИменПолейБД') THEN
    BEGIN
      x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'ИменаПолейБД', 1),
                        'Контейнер', 'Модель.Детализация[Поля].Параметры.ИменаПолейБД');
      UPDATE LayerData SET INTFIELD02 = 1 WHERE ID = :x;
    END
  END

  -- The field grid follows the cursor of the descriptions: moved to another layer, it shows that
  -- layer's fields, tuned by the same controllers.
  handler = AddController(:controllers, 'Платформа.Слои.Интерфейс.ПоказыватьПоляТекущегоСлоя');
  step = AddStep(:steps, :ui, :handler, 'ПоказыватьПоляТекущегоСлоя', :priority);
  priority = priority - 1;
  x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'Грид', 0), 'Контейнер',
                    'Представление.Элемент[Поля]');
  x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'ГлавныйСлой', 0), 'Контейнер',
                    'Модель');
  x = AddStepSource(:stepParams, :step, AddParam(:params, :handler, 'Контроллеры', 0), 'Константа',
                    'Платформа.Слои.Интерфейс.НастроитьСписокИменПолейБД,'
                    || 'Платформа.Слои.Интерфейс.НастроитьПолеНатуральныйКлюч,'
                    || 'Платформа.Слои.Интерфейс.НастроитьПолеИмениСубТипа,'
                    || 'Платформа.Слои.Интерфейс.НастроитьПолеОбработчикаРазыменовок,'
                    || 'Платформа.Слои.Интерфейс.НастроитьПолеТипРазыменовок,'
                    || 'Платформа.Слои.Интерфейс.НастроитьПолеТипВключения,'
                    || 'Платформа.Слои.Интерфейс.НастроитьГридДляПолейСлоя');

  -- A value of a field description changed: the values it gives are derived, and what stops
  -- applying is cleared.
  connector = AddController(:controllers, 'Платформа.ПодключитьStdCaller');
  p1 = AddParam(:params, :connector, 'Объект', 0);
  p2 = AddParam(:params, :connector, 'ТочкаПодключения', 0);
  p3 = AddParam(:params, :connector, 'ИмяКонтроллера', 0);
  handler = AddParam(:params, :connector, 'МаппингПараметров', 0);
  p4 = AddParam(:params, :connector, 'Путь', 0);
  FOR SELECT TRIM(n) FROM (
        SELECT 2 k, 'УстановитьТипПоляПоИмениПоляБД' n FROM RDB$DATABASE
        UNION ALL SELECT 5, 'УстановитьМаскуПоКлассификатору' FROM RDB$DATABASE
        UNION ALL SELECT 10, 'ОчиститьНередактируемыеПоля' FROM RDB$DATABASE
        UNION ALL SELECT 27, 'УстановитьЗначениеПользовательскогоТипа' FROM RDB$DATABASE) ORDER BY k
      INTO :name DO
  BEGIN
    step = AddStep(:steps, :ui, :connector, :name, :priority);
    priority = priority - 1;
    mapping = 'Слой=Параметры:Слой,Поле=Параметры:Поле,ИмяПоля=Параметры:ИмяПоля';
    IF (:name = 'УстановитьТипПоляПоИмениПоляБД') THEN
      mapping = mapping || ',ИменаПолейБД=Параметры:Слой.Параметры.ИменаПолейБД';
    x = AddStepSource(:stepParams, :step, :p1, 'Контейнер', 'Модель.Детализация[Поля]');
    x = AddStepSource(:stepParams, :step, :p2, 'Константа', 'ИзменениеЗначенияВПоле');
    x = AddStepSource(:stepParams, :step, :p3, 'Константа', 'Платформа.Слои.Интерфейс.' || :name);
    x = AddStepSource(:stepParams, :step, :handler, 'Константа', :mapping);
    -- The fields of the layers the cursor comes to later: connected as each is made.
    step = AddStep(:steps, :ui, :connector, :name || 'Далее', :priority);
    priority = priority - 1;
    x = AddStepSource(:stepParams, :step, :p1, 'Контейнер', 'Модель');
    x = AddStepSource(:stepParams, :step, :p4, 'Константа', 'ДинДетализация[Поля]');
    x = AddStepSource(:stepParams, :step, :p2, 'Константа', 'ИзменениеЗначенияВПоле');
    x = AddStepSource(:stepParams, :step, :p3, 'Константа', 'Платформа.Слои.Интерфейс.' || :name);
    x = AddStepSource(:stepParams, :step, :handler, 'Константа', :mapping);
  END

  -- The edit button of a field row's cell opens the editor of that property (the layer choice,
  -- the natural-key order, the formula editor); the field rows are checked before they are saved
  -- (equal natural keys refuse the save, master fields copied from another layer are found again).
  FOR SELECT TRIM(n), TRIM(e), TRIM(m) FROM (
        SELECT 6 k, 'ПоказатьФормуРедактирования' n, 'НажатиеКнопкиРедактирования' e,
               'ИмяПоля=Параметры:ИмяПоля,ДатаСет=Параметры:Датасет,ОбработчикСработал>Параметры:ОбработчикСработал' m
          FROM RDB$DATABASE
        UNION ALL SELECT 11, 'ПроверитьУникатьностьНатуральныхКлючей', 'ДоСохраненияИзменений',
               'Слой=Параметры:Слой' FROM RDB$DATABASE
        UNION ALL SELECT 31, 'ПроверитьГлавноеПоле', 'ДоСохраненияИзменений',
               'Слой=Параметры:Слой' FROM RDB$DATABASE) ORDER BY k
      INTO :name, :event, :mapping DO
  BEGIN
    step = AddStep(:steps, :ui, :connector, :name, :priority);
    priority = priority - 1;
    x = AddStepSource(:stepParams, :step, :p1, 'Контейнер', 'Модель.Детализация[Поля]');
    x = AddStepSource(:stepParams, :step, :p2, 'Константа', :event);
    x = AddStepSource(:stepParams, :step, :p3, 'Константа', 'Платформа.Слои.Интерфейс.' || :name);
    x = AddStepSource(:stepParams, :step, :handler, 'Константа', :mapping);
    step = AddStep(:steps, :ui, :connector, :name || 'Далее', :priority);
    priority = priority - 1;
    x = AddStepSource(:stepParams, :step, :p1, 'Контейнер', 'Модель');
    x = AddStepSource(:stepParams, :step, :p4, 'Константа', 'ДинДетализация[Поля]');
    x = AddStepSource(:stepParams, :step, :p2, 'Константа', :event);
    x = AddStepSource(:stepParams, :step, :p3, 'Константа', 'Платформа.Слои.Интерфейс.' || :name);
    x = AddStepSource(:stepParams, :step, :handler, 'Константа', :mapping);
  END

  -- The entry of the workplace list.
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест'
    INTO :workplaces;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ИнтерфейсыРабочегоМеста'
    INTO :wpEntries;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :workplaces AND STRFIELD00 = 'Демо.РабочееМесто'
    INTO :x;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :x, 3, 0, 3, 'Дизайнер слоёв',
            'Демо.Интерфейс.ДизайнерСлоев');
END^

-- The request editor: the request header turns its detail "Редактор" into the editor of the
-- request's changes when the detail is made; the editor's lock schema reaches it through the
-- lock aspect, whose objects (the layer, the schema, its path and the main layer) the handlers
-- of the lock unit get on the layer's events.
EXECUTE BLOCK AS
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE connections INTEGER;
  DECLARE passing INTEGER;
  DECLARE bindTypes INTEGER;
  DECLARE binds INTEGER;
  DECLARE bindNames INTEGER;
  DECLARE aspectType INTEGER;
  DECLARE aspect INTEGER;
  DECLARE editor INTEGER;
  DECLARE locks INTEGER;
  DECLARE operations INTEGER;
  DECLARE lockId INTEGER;
  DECLARE x INTEGER;
  DECLARE y INTEGER;

  -- A controller described by its name (kind 0).
  DECLARE FUNCTION AddHandlerDef(controllers INTEGER, name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:id, :controllers, :name, 0, 0);
    RETURN id;
  END

  -- A connection of a controller to an event of an object: of a layer by its name ("Слои:...")
  -- or of a bind's object (header = the bind).
  DECLARE FUNCTION AddHandlerConnection(connections INTEGER, objectName VARCHAR(250), header INTEGER,
                           path VARCHAR(100), eventName VARCHAR(100), handler INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                           INTFIELD02)
      VALUES (:id, :connections, :objectName, :path, :header, :eventName, :handler, 0);
    RETURN id;
  END

  -- A parameter of the controller a connection calls, with its source ("Параметры": the event's,
  -- "": the bind's object).
  DECLARE FUNCTION AddPassingParam(params INTEGER, passing INTEGER, connection INTEGER, name VARCHAR(100),
                        source VARCHAR(100), sourceName VARCHAR(100)) RETURNS INTEGER AS
    DECLARE handler INTEGER;
    DECLARE param INTEGER;
  BEGIN
    SELECT INTFIELD01 FROM LayerData WHERE ID = :connection INTO :handler;
    param = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:param, :params, :handler, :name, 'Variant', 0, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :passing, :connection, :param, :source, :sourceName, 0);
    RETURN param;
  END

BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :passing;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеВидовСоединений'
    INTO :bindTypes;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеСоединений'
    INTO :binds;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеИменОбъектов'
    INTO :bindNames;

  aspectType = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:aspectType, :bindTypes, 'Платформа.Блокировки.АспектБлокировок');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :bindNames, 'Объект', :aspectType);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :bindNames, 'Модель', :aspectType);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :bindNames, 'Путь', :aspectType);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :bindNames, 'ГлавныйСлой', :aspectType);
  aspect = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:aspect, :binds, 'Платформа.Блокировки.АспектКСлою', :aspectType);
  -- The layer operation checks of the lock unit: the layer of the event, the aspect's schema,
  -- path and main layer.
  x = AddHandlerConnection(:connections, '', :aspect, 'Объект', 'МожноВставить',
                           AddHandlerDef(:controllers, 'Платформа.Блокировки.ОбработкаВставкиЗаписи'));
  y = AddPassingParam(:params, :passing, :x, 'Слой', 'Параметры', 'Слой');
  y = AddPassingParam(:params, :passing, :x, 'Модель', '', 'Модель');
  y = AddPassingParam(:params, :passing, :x, 'Путь', '', 'Путь');
  y = AddPassingParam(:params, :passing, :x, 'ГлавныйСлой', '', 'ГлавныйСлой');
  x = AddHandlerConnection(:connections, '', :aspect, 'Объект', 'МожноУдалить',
                           AddHandlerDef(:controllers, 'Платформа.Блокировки.ОбработкаУдаленияЗаписи'));
  y = AddPassingParam(:params, :passing, :x, 'Слой', 'Параметры', 'Слой');
  y = AddPassingParam(:params, :passing, :x, 'Модель', '', 'Модель');
  y = AddPassingParam(:params, :passing, :x, 'Путь', '', 'Путь');
  y = AddPassingParam(:params, :passing, :x, 'ГлавныйСлой', '', 'ГлавныйСлой');
  x = AddHandlerConnection(:connections, '', :aspect, 'Объект', 'ИзменениеЗначенияВПоле',
              AddHandlerDef(:controllers, 'Платформа.Блокировки.ОбновлениеБлокировокПоИзменению'));
  y = AddPassingParam(:params, :passing, :x, 'Слой', 'Параметры', 'Слой');
  x = AddHandlerConnection(:connections, '', :aspect, 'Объект', 'ПослеПринятияИзменений',
              AddHandlerDef(:controllers, 'Платформа.Блокировки.ПослеПоста'));
  y = AddPassingParam(:params, :passing, :x, 'Слой', 'Параметры', 'Слой');
  x = AddHandlerConnection(:connections, '', :aspect, 'Объект', 'СозданиеДетализации',
                           AddHandlerDef(:controllers, 'Платформа.Блокировки.КонтроллерНаСозданиеДетализации'));
  y = AddPassingParam(:params, :passing, :x, 'Слой', 'Параметры', 'Слой');
  y = AddPassingParam(:params, :passing, :x, 'Модель', '', 'Модель');
  y = AddPassingParam(:params, :passing, :x, 'Путь', '', 'Путь');
  y = AddPassingParam(:params, :passing, :x, 'ГлавныйСлой', '', 'ГлавныйСлой');
  y = AddPassingParam(:params, :passing, :x, 'Детализация', 'Параметры', 'Детализация');
  y = AddPassingParam(:params, :passing, :x, 'Кэш', '', 'Кэш');

  -- The standard locks a request editor adds to its handbook's schema, last in order and
  -- always fired: every field and operation of the editor and of its details allowed, and
  -- insertion and deletion allowed.
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Блокировки.ОписанияБлокировок' INTO :locks;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Блокировки.ОписаниеБлокировокОпераций'
    INTO :operations;
  lockId = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD01)
    VALUES (:lockId, :locks, 'Платформа.Блокировки.Стандартные.РазблокироватьВсеПоляИДействия', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 3, 2, '');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 3, 2, '*');
  x = AddHandlerConnection(:connections, '', :lockId, '', 'БлокировкаСработала',
              AddHandlerDef(:controllers, 'Платформа.Блокировки.КонтроллерВсегдаДа'));
  lockId = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD01)
    VALUES (:lockId, :locks, 'Платформа.Блокировки.Стандартные.РазблокироватьВставкуУдаление', 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 1, 2, '');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 1, 2, '*');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 2, 2, '');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 2, 2, '*');
  x = AddHandlerConnection(:connections, '', :lockId, '', 'БлокировкаСработала',
              AddHandlerDef(:controllers, 'Платформа.Блокировки.КонтроллерВсегдаДа'));

  -- The history lock: a handbook shown as it was forbids every field and operation of itself and
  -- of its details while its history settings are on; first in order.
  lockId = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD01)
    VALUES (:lockId, :locks, 'НСИ.История.БлокироватьВсеПоляИДействия', 1000);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 3, 1, '');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00)
    VALUES (GEN_ID(G_Shared, 1), :operations, :lockId, 3, 1, '*');
  x = AddHandlerConnection(:connections, '', :lockId, '', 'БлокировкаСработала',
              AddHandlerDef(:controllers, 'НСИ.История.БлокировкаИзмененияВИстории'));

  -- The header's detail "Редактор" becomes the request editor when it is made; the event's own
  -- parameters reach the controller.
  editor = AddHandlerDef(:controllers, 'НСИ.Заявки.ИнициализироватьИнтерфейсПользователя');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :params, :editor, 'Слой', 'Variant', 0, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :params, :editor, 'Детализация', 'Variant', 0, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :params, :editor, 'Контекст', 'Variant', 0, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :params, :editor, 'ИмяДетализации', 'Variant', 0, 0);
  x = AddHandlerConnection(:connections, 'Слои:НСИ.Заявки.Заголовок', 0, '', 'СозданиеДетализации', :editor);
END^


-- The field-path picker of lock descriptions, in a block of its own: the form-kind interface
-- "Платформа.Интерфейсы.ДеревоПолей.Интерфейс" (the frame "Платформа.Интерфейсы.ДеревоПолей.Рамка":
-- the tree "Дерево" over OK and Cancel at the bottom right). Its start pipeline puts the frame into
-- the form and builds the tree of the layer "АлиасСлоя" it was made with; OK and Cancel run the
-- picker's controllers on the tree and the interface, whose "Путь" and "Выполнено" hold the
-- answer. The stored pipeline "Платформа.Интерфейсы.ДеревоПолей.КонтроллерПоказаДереваАтрибутов"
-- makes the interface named "ИмяИнтерфейса" with "АлиасСлоя", "ПоказыватьПоля" and
-- "МаксУровень", shows it modally, hands back "Результат" and "Выполнено" and finalizes it.
EXECUTE BLOCK AS
  DECLARE vdefs INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE settings INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE steps INTEGER;
  DECLARE passing INTEGER;
  DECLARE connections INTEGER;
  DECLARE connectionParams INTEGER;
  DECLARE formKind INTEGER;
  DECLARE treeKind INTEGER;
  DECLARE buttonKind INTEGER;
  DECLARE okCancelLayout INTEGER;
  DECLARE buttonsLayout INTEGER;
  DECLARE frameLayout INTEGER;
  DECLARE frame INTEGER;
  DECLARE ui INTEGER;
  DECLARE build INTEGER;
  DECLARE handler INTEGER;
  DECLARE connection INTEGER;
  DECLARE shows INTEGER;
  DECLARE step INTEGER;
  DECLARE x INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE p3 INTEGER;
  DECLARE p4 INTEGER;
  DECLARE p5 INTEGER;

  -- A text row of a layer (a manager name, a constraint text); answers its ID.
  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END

  -- A layout of a manager (its name's row).
  DECLARE FUNCTION AddLayout(layouts INTEGER, manager INTEGER, name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00) VALUES (:id, :layouts, :name, :manager);
    RETURN id;
  END

  -- An item of a layout: a component of the view (no nested layout) or a panel made by class and
  -- laid out by the nested layout; its constraint's row and preferred width and height (NULL: its
  -- own).
  DECLARE FUNCTION AddLayoutItem(layerId INTEGER, layoutId INTEGER, name VARCHAR(250),
                                 nested INTEGER, constraintId INTEGER, width INTEGER,
                                 height INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    IF (nested IS NULL) THEN
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD02,
                             INTFIELD03, INTFIELD08, INTFIELD09)
        VALUES (:id, :layerId, :layoutId, :name, 0, 'Представление', :constraintId, :width, :height);
    ELSE
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                             STRFIELD02, INTFIELD02, INTFIELD03, INTFIELD08, INTFIELD09)
        VALUES (:id, :layerId, :layoutId, :name, 1, 'TPanel', 'Фабрика', :nested, :constraintId,
                :width, :height);
    RETURN id;
  END

  -- The row of a view kind made by its name (kind 0), the one stored already when there is one.
  DECLARE FUNCTION ViewKind(vdefs INTEGER, name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :vdefs AND STRFIELD00 = :name INTO :id;
    IF (id IS NULL) THEN
    BEGIN
      id = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00) VALUES (:id, :vdefs, :name, 0);
    END
    RETURN id;
  END

  -- The description of a controller by its name (kind 0 registered, 1 a pipeline), the one
  -- stored already when there is one.
  DECLARE FUNCTION ControllerDef(controllers INTEGER, name VARCHAR(250), kind INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers AND STRFIELD00 = :name INTO :id;
    IF (id IS NULL) THEN
    BEGIN
      id = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
        VALUES (:id, :controllers, :name, :kind, 0);
    END
    RETURN id;
  END

  -- A parameter of a controller description (direction 0 in, 1 out), the one stored already when
  -- there is one.
  DECLARE FUNCTION ParamDef(params INTEGER, controllerId INTEGER, name VARCHAR(200),
                            direction INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :controllerId
      AND STRFIELD00 = :name INTO :id;
    IF (id IS NULL) THEN
    BEGIN
      id = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
        VALUES (:id, :params, :controllerId, :name, 'Variant', :direction, 0);
    END
    RETURN id;
  END

  -- A step of a pipeline (or of an interface's start pipeline).
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END

  -- Where a step or a handler takes a parameter from (direction 0), or puts it (direction 1).
  DECLARE FUNCTION AddPassing(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                              source VARCHAR(200), sourceString VARCHAR(200), direction INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, :direction);
    RETURN id;
  END

  -- A property setting of the interface: a value written at an object path of it.
  DECLARE FUNCTION AddSetting(settings INTEGER, header INTEGER, name VARCHAR(250),
                              val VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
      VALUES (:id, :settings, :header, :name, :val);
    RETURN id;
  END

BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеНастроекСвойств'
    INTO :settings;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :passing;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :connectionParams;
  formKind = ViewKind(:vdefs, 'Платформа.Представления.Форма');
  treeKind = ViewKind(:vdefs, 'Платформа.Представления.Дерево');
  buttonKind = ViewKind(:vdefs, 'Платформа.Представления.Кнопка');

  -- The frame: the tree in the middle; at the bottom a panel 36 high whose right-hand part
  -- (186 wide) holds OK and Cancel, 90 wide each.
  okCancelLayout = AddLayout(:layouts, AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'),
                             'Платформа.Интерфейсы.ДеревоПолей.Раскладка.ОкОтмена');
  x = AddLayoutItem(:layoutItems, :okCancelLayout, 'КнопкаОк', NULL, AddText(:properties, 'WEST'),
                    90, NULL);
  x = AddLayoutItem(:layoutItems, :okCancelLayout, 'КнопкаОтмена', NULL,
                    AddText(:properties, 'EAST'), 90, NULL);
  buttonsLayout = AddLayout(:layouts, AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'),
                            'Платформа.Интерфейсы.ДеревоПолей.Раскладка.Кнопки');
  x = AddLayoutItem(:layoutItems, :buttonsLayout, 'ОкОтмена', :okCancelLayout,
                    AddText(:properties, 'EAST'), 186, NULL);
  frameLayout = AddLayout(:layouts, AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'),
                          'Платформа.Интерфейсы.ДеревоПолей.Раскладка.Рамка');
  x = AddLayoutItem(:layoutItems, :frameLayout, 'Дерево', NULL, AddText(:properties, 'CENTER'),
                    NULL, NULL);
  x = AddLayoutItem(:layoutItems, :frameLayout, 'Кнопки', :buttonsLayout,
                    AddText(:properties, 'SOUTH'), NULL, 36);
  frame = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:frame, :vdefs, 'Платформа.Интерфейсы.ДеревоПолей.Рамка', 1, :frameLayout, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Дерево', :frame, :treeKind, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'КнопкаОк', :frame, :buttonKind, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'КнопкаОтмена', :frame, :buttonKind, NULL);

  -- The interface: a form holding the frame as its object "Рамка"; the form's caption and size
  -- and the buttons' captions and modal results are its property settings.
  ui = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:ui, :uiLayer, 'Платформа.Интерфейсы.ДеревоПолей.Интерфейс', :formKind);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :ui, 'Рамка', 'Фабрика',
            'Объект[Платформа.Интерфейсы.ДеревоПолей.Рамка]', 10, 1);
  x = AddSetting(:settings, :ui, 'Представление.Заголовок', 'Выбор поля');
  x = AddSetting(:settings, :ui, 'Представление.Ширина', '360');
  x = AddSetting(:settings, :ui, 'Представление.Высота', '420');
  x = AddSetting(:settings, :ui, 'Рамка.Элемент[КнопкаОк].Подпись', 'ОК');
  x = AddSetting(:settings, :ui, 'Рамка.Элемент[КнопкаОк].МодальныйРезультат', 'ОК');
  x = AddSetting(:settings, :ui, 'Рамка.Элемент[КнопкаОтмена].Подпись', 'Отмена');
  x = AddSetting(:settings, :ui, 'Рамка.Элемент[КнопкаОтмена].МодальныйРезультат', 'Отмена');

  -- OK and Cancel: their clicks run the picker's controllers on the tree and the interface.
  handler = ControllerDef(:controllers, 'Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОк', 0);
  p1 = ParamDef(:params, :handler, 'Дерево', 0);
  p2 = ParamDef(:params, :handler, 'Интерфейс', 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (:connection, :connections, '', 'Рамка.Элемент[КнопкаОк]', :ui, 'Клик', :handler, 0);
  x = AddPassing(:connectionParams, :connection, :p1, 'Контейнер', 'Рамка.Элемент[Дерево]', 0);
  x = AddPassing(:connectionParams, :connection, :p2, 'Контейнер', 'Интерфейс', 0);
  handler = ControllerDef(:controllers, 'Платформа.Интерфейсы.ДеревоПолей.КонтроллерКнопкаОтмена', 0);
  p1 = ParamDef(:params, :handler, 'Дерево', 0);
  p2 = ParamDef(:params, :handler, 'Интерфейс', 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (:connection, :connections, '', 'Рамка.Элемент[КнопкаОтмена]', :ui, 'Клик', :handler, 0);
  x = AddPassing(:connectionParams, :connection, :p1, 'Контейнер', 'Рамка.Элемент[Дерево]', 0);
  x = AddPassing(:connectionParams, :connection, :p2, 'Контейнер', 'Интерфейс', 0);

  -- The start pipeline: the frame into the form, then the tree of the layer.
  handler = ControllerDef(:controllers, 'Платформа.Представления.ПоместитьПредставление', 0);
  step = AddStep(:steps, :ui, :handler, 'Рамка', 20);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Представление', 0), 'Контейнер', 'Рамка', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Подложка', 0), 'Контейнер', 'Представление', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'СвойстваРаскладки', 0), 'Константа', 'CENTER', 0);
  build = ControllerDef(:controllers,
                        'Платформа.Интерфейсы.ДеревоПолей.КонтроллерПостроенияДереваАтрибутов', 0);
  step = AddStep(:steps, :ui, :build, 'Дерево', 10);
  x = AddPassing(:passing, :step, ParamDef(:params, :build, 'АлиасСлоя', 0), 'Контейнер', 'АлиасСлоя', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :build, 'Дерево', 0), 'Контейнер', 'Рамка.Элемент[Дерево]', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :build, 'ПоказыватьПоля', 0), 'Контейнер', 'ПоказыватьПоля', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :build, 'МаксУровень', 0), 'Контейнер', 'МаксУровень', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :build, 'Интерфейс', 0), 'Контейнер', 'Интерфейс', 0);

  -- The pipeline that shows the tree: its own parameters, then the steps in order.
  shows = ControllerDef(:controllers, 'Платформа.Интерфейсы.ДеревоПолей.КонтроллерПоказаДереваАтрибутов', 1);
  x = ParamDef(:params, :shows, 'АлиасСлоя', 0);
  x = ParamDef(:params, :shows, 'ИмяИнтерфейса', 0);
  x = ParamDef(:params, :shows, 'ПоказыватьПоля', 0);
  x = ParamDef(:params, :shows, 'МаксУровень', 0);
  x = ParamDef(:params, :shows, 'Результат', 1);
  x = ParamDef(:params, :shows, 'Выполнено', 1);
  -- The interface gets a set of its own: the caller's set is not kept by it.
  handler = ControllerDef(:controllers, 'Платформа.СоздатьПараметры', 0);
  step = AddStep(:steps, :shows, :handler, 'Набор', 50);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'ИсточникЗначений', 0), 'Параметры', '', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'ИменаПараметров', 0), 'Константа',
                 'АлиасСлоя,ПоказыватьПоля,МаксУровень', 0);
  x = ParamDef(:params, :handler, 'Результат', 1);
  handler = ControllerDef(:controllers, 'Платформа.Интерфейсы.СоздатьИнтерфейсПоИмени', 0);
  step = AddStep(:steps, :shows, :handler, 'Создание', 40);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'ИмяИнтерфейса', 0), 'Параметры', 'ИмяИнтерфейса', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Параметры', 0), 'Набор', 'Результат', 0);
  x = ParamDef(:params, :handler, 'Представление', 1);
  handler = ControllerDef(:controllers, 'Платформа.Интерфейсы.МодальнаяФорма.ПоказатьФормуМодально', 0);
  step = AddStep(:steps, :shows, :handler, 'Показ', 30);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Форма', 0), 'Создание', 'Представление', 0);
  x = ParamDef(:params, :handler, 'МодальныйРезультат', 1);
  handler = ControllerDef(:controllers, 'Платформа.Интерфейсы.ДеревоПолей.ПолучитьРезультат', 0);
  step = AddStep(:steps, :shows, :handler, 'Ответ', 20);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Интерфейс', 0), 'Создание', 'Представление', 0);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Результат', 1), 'Параметры', 'Результат', 1);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Выполнено', 1), 'Параметры', 'Выполнено', 1);
  handler = ControllerDef(:controllers, 'Платформа.ФинализироватьОбъект', 0);
  step = AddStep(:steps, :shows, :handler, 'Закрытие', 10);
  x = AddPassing(:passing, :step, ParamDef(:params, :handler, 'Объект', 0), 'Создание', 'Представление', 0);
END^

-- The layer designer's buttons below the field grid, in the row "Кнопки": on the left the formula
-- editors of the current field row, "Получить данные из слоя" (runs
-- "Платформа.Слои.Интерфейс.ПоказатьРедакторВзятьИз") and "Условная группировка" (runs
-- "Платформа.Слои.Интерфейс.ПоказатьРедакторУсловныхГруппировок") and "Проверить формулу" (runs
-- "Платформа.Слои.Интерфейс.ПроверитьФормулу", which compiles the current row's formula and says
-- so, or shows the compiler's error), in the row's part "Формулы"; on the right "Редактор ссылок"
-- (runs "Платформа.Слои.Интерфейс.РедакторСсылок"). Each click passes the field rows of the
-- current layer (the detail "Поля"); the editors write their changes into those rows, which the
-- designer then saves as it saves any edit of them.
EXECUTE BLOCK AS
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE settings INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE connections INTEGER;
  DECLARE connectionParams INTEGER;
  DECLARE layout INTEGER;
  DECLARE rowLayout INTEGER;
  DECLARE formulasLayout INTEGER;
  DECLARE designerView INTEGER;
  DECLARE rowView INTEGER;
  DECLARE formulasView INTEGER;
  DECLARE ui INTEGER;
  DECLARE buttonKind INTEGER;
  DECLARE handler INTEGER;
  DECLARE param INTEGER;
  DECLARE connection INTEGER;
  DECLARE x INTEGER;
  DECLARE name VARCHAR(100);
  DECLARE path VARCHAR(250);
  DECLARE caption VARCHAR(100);
  DECLARE controller VARCHAR(250);
  DECLARE paramName VARCHAR(100);

  -- A control item of a layout: its constraint, width and height.
  DECLARE FUNCTION AddLayoutItem(layoutItems INTEGER, properties INTEGER, layoutId INTEGER,
                                 name VARCHAR(100), constraintText VARCHAR(20), width INTEGER,
                                 height INTEGER) RETURNS INTEGER AS
    DECLARE property INTEGER;
  BEGIN
    property = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:property, :properties, :constraintText);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01, STRFIELD02,
                           INTFIELD03, INTFIELD08, INTFIELD09)
      VALUES (GEN_ID(G_Shared, 1), :layoutItems, :layoutId, :name, 0, NULL, 'Представление',
              :property, :width, :height);
    RETURN property;
  END

  -- A composite view (kind 1) laid out by the border layout manager; answers its ID.
  DECLARE FUNCTION AddPanelView(layouts INTEGER, managers INTEGER, vdefs INTEGER,
                                name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE layoutId INTEGER;
    DECLARE manager INTEGER;
    DECLARE id INTEGER;
  BEGIN
    manager = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
      VALUES (:manager, :managers, 'Платформа.Представления.РаскладчикПоБордюрам');
    layoutId = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
      VALUES (:layoutId, :layouts, 'Демо.Раскладка.ДизайнерСлоев.' || :name, :manager);
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
      VALUES (:id, :vdefs, 'Демо.Представление.ДизайнерСлоев.' || :name, 1, :layoutId, NULL);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеНастроекСвойств'
    INTO :settings;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :connectionParams;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :layouts
    AND STRFIELD00 = 'Демо.Раскладка.ДизайнерСлоев' INTO :layout;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :vdefs
    AND STRFIELD00 = 'Демо.Представление.ДизайнерСлоев' INTO :designerView;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :uiLayer
    AND STRFIELD00 = 'Демо.Интерфейс.ДизайнерСлоев' INTO :ui;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :vdefs
    AND STRFIELD00 = 'Платформа.Представления.Кнопка' INTO :buttonKind;

  -- The row of buttons at the bottom of the view, 30 high: the formula part (600 wide)
  -- on the left, the link editor (160 wide) on the right.
  rowView = AddPanelView(:layouts, :managers, :vdefs, 'Кнопки');
  SELECT INTFIELD01 FROM LayerData WHERE ID = :rowView INTO :rowLayout;
  x = AddLayoutItem(:layoutItems, :properties, :layout, 'Кнопки', 'SOUTH', 900, 30);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Кнопки', :designerView, :rowView, NULL);
  formulasView = AddPanelView(:layouts, :managers, :vdefs, 'Формулы');
  SELECT INTFIELD01 FROM LayerData WHERE ID = :formulasView INTO :formulasLayout;
  x = AddLayoutItem(:layoutItems, :properties, :rowLayout, 'Формулы', 'WEST', 600, 30);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Формулы', :rowView, :formulasView, NULL);

  FOR SELECT TRIM(n), TRIM(p), TRIM(c), TRIM(h), TRIM(a) FROM (
        SELECT 1 k, 'ВзятьИз' n, 'Представление.Элемент[Кнопки].Элемент[Формулы].Элемент[ВзятьИз]' p,
               'Получить данные из слоя' c, 'ПоказатьРедакторВзятьИз' h, 'Слой' a
          FROM RDB$DATABASE
        UNION ALL SELECT 2, 'УсловнаяГруппировка',
               'Представление.Элемент[Кнопки].Элемент[Формулы].Элемент[УсловнаяГруппировка]',
               'Условная группировка', 'ПоказатьРедакторУсловныхГруппировок', 'Слой'
          FROM RDB$DATABASE
        UNION ALL SELECT 3, 'ПроверитьФормулу',
               'Представление.Элемент[Кнопки].Элемент[Формулы].Элемент[ПроверитьФормулу]',
               'Проверить формулу', 'ПроверитьФормулу', 'Слой' FROM RDB$DATABASE
        UNION ALL SELECT 4, 'РедакторСсылок', 'Представление.Элемент[Кнопки].Элемент[РедакторСсылок]',
               'Редактор ссылок', 'РедакторСсылок', 'ОписаниеПолей' FROM RDB$DATABASE) ORDER BY k
      INTO :name, :path, :caption, :controller, :paramName DO
  BEGIN
    -- The button: in the formula part, its fetch button on the left, the group button in the
    -- middle and the check on the right (200 wide each); the link editor on the right of the row.
    IF (:name = 'ВзятьИз') THEN
      x = AddLayoutItem(:layoutItems, :properties, :formulasLayout, :name, 'WEST', 200, 30);
    ELSE IF (:name = 'УсловнаяГруппировка') THEN
      x = AddLayoutItem(:layoutItems, :properties, :formulasLayout, :name, 'CENTER', 200, 30);
    ELSE IF (:name = 'ПроверитьФормулу') THEN
      x = AddLayoutItem(:layoutItems, :properties, :formulasLayout, :name, 'EAST', 200, 30);
    ELSE
      x = AddLayoutItem(:layoutItems, :properties, :rowLayout, :name, 'EAST', 160, 30);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :vcomps, :name,
              CASE WHEN :name = 'РедакторСсылок' THEN :rowView ELSE :formulasView END,
              :buttonKind, NULL);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :settings, :ui, :path || '.Подпись', :caption);

    -- Its click: the editor on the field rows of the current layer.
    handler = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:handler, :controllers, 'Платформа.Слои.Интерфейс.' || :controller, 0, 0);
    param = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:param, :params, :handler, :paramName, 'Variant', 0, 0);
    connection = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                           INTFIELD02)
      VALUES (:connection, :connections, '', :path, :ui, 'Клик', :handler, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :connectionParams, :connection, :param, 'Контейнер',
              'Модель.Детализация[Поля]', 0);
  END
END^

-- The budget-classification tree and its lines (the main block has no context left for these
-- statements): the record a line holds is hidden in its grid (Hidden = 2), as the record of the
-- budget lines' book is; the tree hides the key field its level list leaves out (the kind of
-- expenses) in its own grid too. (The controller that hides it for the lines' choice does not
-- run on the tree's own events: a layer of the metadata kinds gets no connected handlers.) The
-- budget lines' sums are captioned as a reader of the budget reads them ("Сумма 2025").
EXECUTE BLOCK AS
BEGIN
  UPDATE LayerFields SET DisplayLabel = 'Сумма ' || RIGHT(FieldName, 4)
    WHERE FieldName STARTING WITH 'Сумма'
      AND RecordIndex = (SELECT ID FROM Layers WHERE Alias = 'Демо.Бюджет.Расходы');
  UPDATE LayerFields SET Hidden = 2
    WHERE FieldName = 'БК'
      AND RecordIndex = (SELECT ID FROM Layers WHERE Alias = 'Демо.Бюджет.СтрокиБК');
  UPDATE LayerFields SET Hidden = 1
    WHERE FieldName = 'ВидРасходов'
      AND RecordIndex = (SELECT ID FROM Layers WHERE Alias = 'Классификаторы.СтруктураБК.ДеревоБК');
END^


-- The exchange pair: documents ("Демо.Обмен.Документы", keyed by "Номер") with a reference to
-- the codes book written by its natural key, a kind of expenses, a sum, a small attachment and
-- their lines ("Демо.Обмен.Строки", written inside their document: aggregation 2), each line
-- linked to its document (aggregation 3) and keyed by "Строка". Three documents with two, three
-- and no lines; the natural keys are the texts a save stores.
EXECUTE BLOCK AS
  DECLARE documents INTEGER;
  DECLARE lines INTEGER;
  DECLARE kbk INTEGER;
  DECLARE ref INTEGER;
  DECLARE x INTEGER;
  DECLARE d INTEGER;
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250), layerType INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, :layerType, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                            clsName VARCHAR(250), enumRef INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, EnumRef, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, :clsName,
              :enumRef, 0, 0, 0, :pos);
    RETURN id;
  END
  DECLARE FUNCTION AddDocument(layerId INTEGER, number VARCHAR(20), kbkCode VARCHAR(20),
                               kind INTEGER, total DOUBLE PRECISION)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, DATEFIELD00, INTFIELD00, STRFIELD01,
                           INTFIELD01, FLOATFIELD00, NaturalKey)
      SELECT :id, :layerId, :number, 46023, k.ID, k.STRFIELD00, :kind, :total, :number
        FROM LayerData k
        WHERE k.LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Справочник.КБК')
          AND k.STRFIELD00 = :kbkCode;
    RETURN id;
  END
  DECLARE FUNCTION AddDocumentLine(layerId INTEGER, documentId INTEGER, number VARCHAR(20),
                                   line VARCHAR(20), name VARCHAR(200), total DOUBLE PRECISION)
    RETURNS INTEGER AS
  BEGIN
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02,
                           FLOATFIELD00, NaturalKey)
      VALUES (GEN_ID(G_Shared, 1), :layerId, :documentId, :number, :line, :name, :total, :line);
    RETURN 0;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Демо.Справочник.КБК' INTO :kbk;
  documents = AddLayer('Демо.Обмен.Документы', 'Документы обмена', 1000000);
  lines = AddLayer('Демо.Обмен.Строки', 'Строки документов обмена', 1000000);

  x = AddField(:documents, 'Номер', 'STRFIELD00', 3, 1, 20, NULL, NULL);
  UPDATE LayerFields SET NaturalKey = 1 WHERE ID = :x;
  x = AddField(:documents, 'Дата', 'DATEFIELD00', 11, 2, 0, NULL, NULL);
  ref = AddField(:documents, 'КБК', 'INTFIELD00', 13, 2, 0, 'Демо.Справочник.КБК', NULL);
  UPDATE LayerFields SET AggregationType = 2, Hidden = 2 WHERE ID = :ref;
  x = AddField(:documents, 'КодКБК', 'STRFIELD01', 3, 2, 20, NULL, NULL);
  UPDATE LayerFields SET LinkedField = :ref, LinkedName = 'Код', DisplayLabel = 'КБК'
    WHERE ID = :x;
  x = AddField(:documents, 'Вид', 'INTFIELD01', 8, 2, 0, NULL,
               (SELECT ID FROM Enums WHERE Name = 'Вид расходов'));
  x = AddField(:documents, 'Сумма', 'FLOATFIELD00', 2, 2, 0, NULL, NULL);
  x = AddField(:documents, 'Вложение', 'BLOB2', 16, 2, 0, NULL, NULL);
  x = AddField(:documents, 'Строки', '', 14, -1, 0, 'Демо.Обмен.Строки', NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'Документ' WHERE ID = :x;

  ref = AddField(:lines, 'Документ', 'INTFIELD00', 13, 1, 0, 'Демо.Обмен.Документы', NULL);
  UPDATE LayerFields SET AggregationType = 3, Hidden = 2 WHERE ID = :ref;
  x = AddField(:lines, 'НомерДокумента', 'STRFIELD00', 3, 1, 20, NULL, NULL);
  UPDATE LayerFields SET LinkedField = :ref, LinkedName = 'Номер' WHERE ID = :x;
  x = AddField(:lines, 'Строка', 'STRFIELD01', 3, 1, 20, NULL, NULL);
  UPDATE LayerFields SET NaturalKey = 1 WHERE ID = :x;
  x = AddField(:lines, 'Наименование', 'STRFIELD02', 3, 2, 200, NULL, NULL);
  x = AddField(:lines, 'Сумма', 'FLOATFIELD00', 2, 2, 0, NULL, NULL);

  d = AddDocument(:documents, 'Д-1', '0702 0210100590 611', 1, 3000);
  x = AddDocumentLine(:lines, :d, 'Д-1', 'Д-1/1', 'Учебники', 1000);
  x = AddDocumentLine(:lines, :d, 'Д-1', 'Д-1/2', 'Тетради', 2000);
  -- A small attachment: five bytes kept as the record's blob "Вложение".
  INSERT INTO LayerBlobs (RecordID, ValueIndex, ValueData) VALUES (:d, 2, x'0102030405');
  d = AddDocument(:documents, 'Д-2', '0801 0810100590 611', 1, 600);
  x = AddDocumentLine(:lines, :d, 'Д-2', 'Д-2/1', 'Книги', 300);
  x = AddDocumentLine(:lines, :d, 'Д-2', 'Д-2/2', 'Журналы', 200);
  x = AddDocumentLine(:lines, :d, 'Д-2', 'Д-2/3', 'Газеты', 100);
  d = AddDocument(:documents, 'Д-3', '0409 1210100010 244', 2, 0);

  -- The layer types of the demo's layers, named, so that the handbook of layers shows them as a
  -- tree of types with the layers of each.
  INSERT INTO LayerTypes (ID, Name, TableName, ReadOnly, UseVersions)
    VALUES (1000000, 'Прикладные слои', 'LayerData', 0, 0);
  INSERT INTO LayerTypes (ID, Name, TableName, ReadOnly, UseVersions)
    VALUES (99000000, 'Системные слои', 'LayerData', 0, 0);
END^

-- The element types of law texts and which type stands under which (system layers read as
-- entity lists by "ИД"): an article holds parts, a part holds points.
EXECUTE BLOCK AS
  DECLARE layer INTEGER;
  DECLARE x INTEGER;
  DECLARE article INTEGER;
  DECLARE part INTEGER;
  DECLARE point INTEGER;
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250))
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, 99000000, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, 0, 0, 0,
              :pos);
    RETURN id;
  END
BEGIN
  layer = AddLayer('Закон.ТекстыДокументов.ТипыЭлементов', 'Типы элементов текстов законов');
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0);
  x = AddField(:layer, 'Наименование', 'STRFIELD00', 3, 2, 200);
  article = GEN_ID(G_Shared, 1);
  part = GEN_ID(G_Shared, 1);
  point = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:article, :layer, 'Статья');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:part, :layer, 'Часть');
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:point, :layer, 'Пункт');
  layer = AddLayer('Закон.ТекстыДокументов.ТипыЭлементовПодчиненность',
                   'Подчиненность типов элементов текстов законов');
  x = AddField(:layer, 'ИД', 'ID', 1, 2, 0);
  x = AddField(:layer, 'LayerRef', 'LayerRef', 1, 0, 0);
  x = AddField(:layer, 'ИДЗаглавногоЭлемента', 'INTFIELD00', 1, 2, 0);
  x = AddField(:layer, 'ИДПодчиненногоЭлемента', 'INTFIELD01', 1, 2, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :article, :part);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :layer, :part, :point);
END^


-- The amendment register. A bill ("Закон.Данные.ПроектыЗаконов") with three amendments (accepted;
-- accepted, then rejected; pending), four requests (one rejected) with priorities, and six
-- operations, each with its data rows ("ОписаниеОперации") and named values ("Свойства"). The
-- operation metadata: types 1 percent, 2 additive, 3 recorded edits (no handler), 4 note, bound
-- to the three demo budget layers "Демо.Поправки.Расходы", "…Доходы" and "…Источники" (key
-- "КБК", the sums of the three planning years, the expenses a note; the note type copies
-- "Примечание"), each binding
-- with its data layer and its key and value mappings. Operation 1 (recorded edits) changes the
-- expenses by amendment rows of all three kinds (a changed copy, an inserted row, a deletion
-- mark); the base rows stay as they are. Operations 2 (percent), 4, 5 and 6 (additive) keep their
-- own data in the layers "Демо.Поправки.Данные…", rows whose "UpdateGroupIndex" is the operation.
-- The planning years are contextual properties: the rows of "Демо.Планирование.Настройки", a
-- settings layer named by the block descriptor "Демо". Also the layers the amendment screens
-- read, made here once: the basis cursor of the balancing table with its enumeration of basis
-- types (one basis per budget layer), the settings of the splitting table (the expenses split by
-- measures), the
-- register's settings and a finer expense layer by measures.
EXECUTE BLOCK AS
  DECLARE layer INTEGER;
  DECLARE bills INTEGER;
  DECLARE amendments INTEGER;
  DECLARE requests INTEGER;
  DECLARE operations INTEGER;
  DECLARE details INTEGER;
  DECLARE props INTEGER;
  DECLARE types INTEGER;
  DECLARE bindings INTEGER;
  DECLARE bindParams INTEGER;
  DECLARE basisCursor INTEGER;
  DECLARE basisKinds INTEGER;
  DECLARE expenses INTEGER;
  DECLARE incomes INTEGER;
  DECLARE sources INTEGER;
  DECLARE measures INTEGER;
  DECLARE dataExpenses INTEGER;
  DECLARE dataIncomes INTEGER;
  DECLARE dataSources INTEGER;
  DECLARE op INTEGER;
  DECLARE code INTEGER;
  DECLARE x INTEGER;
  DECLARE vals VARCHAR(250);
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250), layerType INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, :layerType, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                            clsName VARCHAR(250), enumRef INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, EnumRef, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, :clsName,
              :enumRef, 0, 0, 0, :pos);
    RETURN id;
  END
  -- A system layer (kind 99000000) with its "ID" and "LayerRef" fields.
  DECLARE FUNCTION AddSystemLayer(alias VARCHAR(250), name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE x INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, 99000000, 'LayerData', 0, 0, :alias, '1.00');
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (GEN_ID(G_Shared, 1), :id, 'ID', 'ID', 'ID', 1, 0, 0, 0, 0, 0, 10000000);
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (GEN_ID(G_Shared, 1), :id, 'LayerRef', 'LayerRef', 'LayerRef', 1, 0, 0, 0, 0, 0,
              20000000);
    RETURN id;
  END
  -- A budget layer of the demo: the key "КБК" (a record of the codes book) and the sums of the
  -- three planning years, money captioned by the years; `measure` adds the key "Мероприятие",
  -- `note` the text "Примечание".
  DECLARE FUNCTION AddBudgetLayer(alias VARCHAR(250), name VARCHAR(250), measure INTEGER,
                                  note INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, 1000000, 'LayerData', 0, 0, :alias, '1.00');
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (GEN_ID(G_Shared, 1), :id, 'КБК', 'КБК', 'INTFIELD00', 13, 1, 0,
              'Демо.Справочник.КБК', 0, 0, 0, 10000000);
    IF (measure = 1) THEN
      INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                               FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
        VALUES (GEN_ID(G_Shared, 1), :id, 'Мероприятие', 'Мероприятие', 'STRFIELD00', 3, 1, 100,
                0, 0, 0, 15000000);
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (GEN_ID(G_Shared, 1), :id, 'Сумма', '<Планирование.ПлановыйГод> год',
              'FLOATFIELD00', 4, 2, 0, 0, 0, 0, 20000000);
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (GEN_ID(G_Shared, 1), :id, 'Сумма1', '<Планирование.ПлановыйГод1> год',
              'FLOATFIELD01', 4, 2, 0, 0, 0, 0, 30000000);
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (GEN_ID(G_Shared, 1), :id, 'Сумма2', '<Планирование.ПлановыйГод2> год',
              'FLOATFIELD02', 4, 2, 0, 0, 0, 0, 40000000);
    IF (note = 1) THEN
      INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                               FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
        VALUES (GEN_ID(G_Shared, 1), :id, 'Примечание', 'Примечание', 'STRFIELD01', 3, 2, 250,
                0, 0, 0, 50000000);
    RETURN id;
  END
  -- A row of a budget layer by the code of its line: base (group null) or amendment row of an
  -- operation with its status.
  DECLARE FUNCTION AddSums(layerId INTEGER, kbkCode VARCHAR(20), measure VARCHAR(100),
                           s0 DOUBLE PRECISION, s1 DOUBLE PRECISION, s2 DOUBLE PRECISION,
                           groupIndex INTEGER, status INTEGER, note VARCHAR(250))
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, FLOATFIELD00, FLOATFIELD01,
                           FLOATFIELD02, UpdateGroupIndex, UpdateStatus, STRFIELD01)
      SELECT :id, :layerId, k.ID, :measure, :s0, :s1, :s2, :groupIndex, :status, :note
        FROM LayerData k
        WHERE k.LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Справочник.КБК')
          AND k.STRFIELD00 = :kbkCode;
    RETURN id;
  END
  -- A row of integers and texts (nulls where not given).
  DECLARE FUNCTION AddRow(layerId INTEGER, i0 INTEGER, i1 INTEGER, i2 INTEGER, i3 INTEGER,
                          i4 INTEGER, i5 INTEGER, s0 VARCHAR(250), s1 VARCHAR(250),
                          s2 VARCHAR(250), s3 VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03,
                           INTFIELD04, INTFIELD05, STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03)
      VALUES (:id, :layerId, :i0, :i1, :i2, :i3, :i4, :i5, :s0, :s1, :s2, :s3);
    RETURN id;
  END
  -- Acceptance and rejection dates of a register row (yyyymmdd; null for none).
  DECLARE FUNCTION SetDates(id INTEGER, accepted INTEGER, rejected INTEGER) RETURNS INTEGER AS
  BEGIN
    UPDATE LayerData SET AcceptDate = :accepted, RejectDate = :rejected WHERE ID = :id;
    RETURN id;
  END
  -- An operation: its register row, its data rows copied from the amendment rows of its layer
  -- and one named value.
  DECLARE FUNCTION AddOperation(operations INTEGER, details INTEGER, props INTEGER,
                                id INTEGER, request INTEGER, number INTEGER, kind INTEGER,
                                alias VARCHAR(250), dataAlias VARCHAR(250), name VARCHAR(250),
                                propName VARCHAR(100), propValue VARCHAR(100))
    RETURNS INTEGER AS
    DECLARE opRow INTEGER;
  BEGIN
    opRow = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD02, INTFIELD08, INTFIELD01,
                           INTFIELD03, STRFIELD00, STRFIELD01, STRFIELD03)
      VALUES (:opRow, :operations, :id, :number, :request, :kind, 0, :name, :alias, :dataAlias);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, FLOATFIELD00, FLOATFIELD01,
                           FLOATFIELD02, STRFIELD00, INTFIELD02)
      SELECT GEN_ID(G_Shared, 1), :details, :opRow, a.INTFIELD00, a.FLOATFIELD00, a.FLOATFIELD01,
             a.FLOATFIELD02, a.STRFIELD01, a.UpdateStatus
        FROM LayerData a
        WHERE a.LayerRef = (SELECT ID FROM Layers WHERE Alias = :alias)
          AND a.UpdateGroupIndex = :id;
    IF (propName IS NOT NULL) THEN
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
        VALUES (GEN_ID(G_Shared, 1), :props, :opRow, :propName, :propValue);
    RETURN opRow;
  END
  -- A binding of an operation type to a budget layer, with its data layer and its mappings.
  DECLARE FUNCTION AddBinding(bindings INTEGER, bindParams INTEGER, code INTEGER, kind INTEGER,
                              alias VARCHAR(250), dataAlias VARCHAR(250), vals VARCHAR(250))
    RETURNS INTEGER AS
    DECLARE x INTEGER;
  BEGIN
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :bindings, :code, :kind, :alias, :dataAlias);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01,
                           STRFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :bindParams, :code, :kind, :alias, 'Маппинг.Ключи',
              'КБК=КБК');
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01,
                           STRFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :bindParams, :code, :kind, :alias, 'Маппинг.Параметры',
              :vals);
    RETURN code;
  END
BEGIN
  -- The planning years, as contextual properties of the block "Демо".
  layer = AddSystemLayer('Платформа.ДескрипторыБлоков', 'Дескрипторы блоков');
  x = AddField(:layer, 'ИД', 'INTFIELD00', 1, 2, 0, NULL, NULL);
  x = AddField(:layer, 'Имя', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:layer, 'Версия', 'STRFIELD01', 3, 2, 20, NULL, NULL);
  x = AddField(:layer, 'СлойНастроек', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ОбластьПрименения', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'Описание', 'STRFIELD04', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'МаркетинговоеНазвание', 'STRFIELD05', 3, 2, 250, NULL, NULL);
  x = AddRow(:layer, 1, NULL, NULL, NULL, NULL, NULL, 'Демо', '1.0',
             'Демо.Планирование.Настройки', NULL);
  layer = AddSystemLayer('Демо.Планирование.Настройки', 'Настройки планирования');
  x = AddField(:layer, 'Ключ', 'STRFIELD00', 3, 1, 200, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD01', 3, 2, 200, NULL, NULL);
  x = AddRow(:layer, NULL, NULL, NULL, NULL, NULL, NULL, 'Планирование.ПлановыйГод', '2026', NULL,
             NULL);
  x = AddRow(:layer, NULL, NULL, NULL, NULL, NULL, NULL, 'Планирование.ПлановыйГод1', '2027',
             NULL, NULL);
  x = AddRow(:layer, NULL, NULL, NULL, NULL, NULL, NULL, 'Планирование.ПлановыйГод2', '2028',
             NULL, NULL);

  -- The budget layers the operations change, and the data layers of the operations.
  expenses = AddBudgetLayer('Демо.Поправки.Расходы', 'Расходы (поправки)', 0, 1);
  incomes = AddBudgetLayer('Демо.Поправки.Доходы', 'Доходы (поправки)', 0, 0);
  sources = AddBudgetLayer('Демо.Поправки.Источники', 'Источники финансирования (поправки)', 0,
                           0);
  measures = AddBudgetLayer('Демо.Поправки.РасходыПоМероприятиям', 'Расходы по мероприятиям', 1,
                            0);
  dataExpenses = AddBudgetLayer('Демо.Поправки.ДанныеРасходов', 'Данные операций: расходы', 0,
                                1);
  dataIncomes = AddBudgetLayer('Демо.Поправки.ДанныеДоходов', 'Данные операций: доходы', 0, 1);
  dataSources = AddBudgetLayer('Демо.Поправки.ДанныеИсточников', 'Данные операций: источники',
                               0, 1);

  -- Base rows.
  x = AddSums(:expenses, '0702 0210100590 611', NULL, 125000, 130000, 134500, NULL, NULL, NULL);
  x = AddSums(:expenses, '0801 0810100590 611', NULL, 48200, 49000, 50300, NULL, NULL, NULL);
  x = AddSums(:expenses, '0113 0110100190 242', NULL, 27500, 27500, 28000, NULL, NULL, NULL);
  x = AddSums(:incomes, '0702 0210100590 611', NULL, 90000, 92000, 95000, NULL, NULL, NULL);
  x = AddSums(:incomes, '0801 0810100590 611', NULL, 40000, 41000, 42000, NULL, NULL, NULL);
  x = AddSums(:sources, '0409 1210100010 244', NULL, 70000, 65000, 60000, NULL, NULL, NULL);
  x = AddSums(:measures, '0702 0210100590 611', 'Питание', 75000, 78000, 80500, NULL, NULL, NULL);
  x = AddSums(:measures, '0702 0210100590 611', 'Учебники', 50000, 52000, 54000, NULL, NULL, NULL);
  x = AddSums(:measures, '0801 0810100590 611', 'Книги', 48200, 49000, 50300, NULL, NULL, NULL);

  -- Amendment rows: operation 1 changes the schools' line, adds the roads' line and deletes the
  -- libraries' line; operation 2 raises the equipment line; operation 4 the schools' incomes;
  -- operation 5 the roads' sources.
  x = AddSums(:expenses, '0702 0210100590 611', NULL, 127000, 132000, 136500, 1, 1, NULL);
  x = AddSums(:expenses, '0409 1210100010 244', NULL, 15000, 0, 0, 1, 2, NULL);
  x = AddSums(:expenses, '0801 0810100590 611', NULL, 48200, 49000, 50300, 1, 3, NULL);
  x = AddSums(:expenses, '0113 0110100190 242', NULL, 30250, 30250, 30800, 2, 1, NULL);
  x = AddSums(:incomes, '0702 0210100590 611', NULL, 92000, 94000, 97000, 4, 1, NULL);
  x = AddSums(:sources, '0409 1210100010 244', NULL, 85000, 65000, 60000, 5, 1, NULL);

  -- The register.
  bills = AddSystemLayer('Закон.Данные.ПроектыЗаконов', 'Проекты законов');
  x = AddField(:bills, 'ИД', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:bills, 'НомерПроекта', 'STRFIELD00', 3, 2, 50, NULL, NULL);
  x = AddField(:bills, 'Наименование', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:bills, 'Документ_Имя', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:bills, 'Документ_Год', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:bills, 'Сборка_Код', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddRow(:bills, 1, 2026, 1, NULL, NULL, NULL, '17-ПЗ',
             'О бюджете района на 2026 год и на плановый период 2027 и 2028 годов',
             'Закон о бюджете', NULL);

  amendments = AddSystemLayer('РеестрПоправок.ПоправкиКЗакону.Поправки', 'Поправки к закону');
  x = AddField(:amendments, 'ИД', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:amendments, 'НомерПоправки', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:amendments, 'Проект_ИД', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:amendments, 'Сборка_Код', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:amendments, 'Сотояние', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:amendments, 'ИмяПоправки', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = SetDates(AddRow(:amendments, 1, 1, 1, 1, NULL, NULL, 'Весенняя', NULL, NULL, NULL),
               20260310, NULL);
  x = SetDates(AddRow(:amendments, 2, 2, 1, 1, NULL, NULL, 'Дорожная', NULL, NULL, NULL),
               20260312, 20260320);
  x = AddRow(:amendments, 3, 3, 1, 1, NULL, NULL, 'Осенняя', NULL, NULL, NULL);

  requests = AddSystemLayer('РеестрПоправок.ПоправкиКЗакону.Заявки', 'Заявки на поправки');
  x = AddField(:requests, 'ИД', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:requests, 'Номер', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:requests, 'Поправка_ИД', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:requests, 'НомерПоправки', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:requests, 'Сборка_Код', 'INTFIELD04', 1, 2, 0, NULL, NULL);
  x = AddField(:requests, 'Приоритет', 'INTFIELD05', 1, 2, 0, NULL, NULL);
  x = AddField(:requests, 'Основание', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:requests, 'Поправка_Имя', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = SetDates(AddRow(:requests, 1, 1, 1, 1, 1, 2, NULL, NULL, 'Письмо управления образования',
                      'Весенняя'), 20260310, NULL);
  x = SetDates(AddRow(:requests, 2, 2, 1, 1, 1, 1, NULL, NULL, 'Индексация закупок',
                      'Весенняя'), 20260310, NULL);
  x = SetDates(AddRow(:requests, 3, 3, 2, 2, 1, 1, NULL, NULL, 'Ремонт дорог',
                      'Дорожная'), NULL, 20260320);
  x = AddRow(:requests, 4, 4, 3, 3, 1, 1, NULL, NULL, 'Уточнение источников', 'Осенняя');

  operations = AddSystemLayer('РеестрПоправок.ПоправкиКЗакону.Операции', 'Операции заявок');
  x = AddField(:operations, 'ИД', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:operations, 'ТипОперации', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:operations, 'НомерОперации', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddField(:operations, 'ПодТипОперации', 'INTFIELD03', 1, 2, 0, NULL, NULL);
  x = AddField(:operations, 'Заявка_ИД', 'INTFIELD08', 1, 2, 0, NULL, NULL);
  x = AddField(:operations, 'ИмяОперации', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:operations, 'Слой_Алиас', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:operations, 'СлойОписания', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  details = AddSystemLayer('РеестрПоправок.ПоправкиКЗакону.ОписаниеОперации',
                           'Данные операций');
  x = AddField(:details, 'Операция', 'INTFIELD00', 13, 1, 0,
               'РеестрПоправок.ПоправкиКЗакону.Операции', NULL);
  UPDATE LayerFields SET AggregationType = 3, Hidden = 2 WHERE ID = :x;
  x = AddField(:details, 'КБК', 'INTFIELD01', 13, 1, 0, 'Демо.Справочник.КБК', NULL);
  x = AddField(:details, 'Сумма', 'FLOATFIELD00', 4, 2, 0, NULL, NULL);
  x = AddField(:details, 'Сумма1', 'FLOATFIELD01', 4, 2, 0, NULL, NULL);
  x = AddField(:details, 'Сумма2', 'FLOATFIELD02', 4, 2, 0, NULL, NULL);
  x = AddField(:details, 'Примечание', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  -- The status the row has in the operation's layer (1 changed, 2 inserted, 3 deleted).
  x = AddField(:details, 'СтатусСтроки', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  props = AddSystemLayer('РеестрПоправок.ПоправкиКЗакону.Свойства', 'Свойства операций');
  x = AddField(:props, 'Операция', 'INTFIELD00', 13, 1, 0,
               'РеестрПоправок.ПоправкиКЗакону.Операции', NULL);
  UPDATE LayerFields SET AggregationType = 3, Hidden = 2 WHERE ID = :x;
  x = AddField(:props, 'Имя', 'STRFIELD00', 3, 1, 100, NULL, NULL);
  x = AddField(:props, 'Значение', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:operations, 'ОписаниеОперации', '', 14, -1, 0,
               'РеестрПоправок.ПоправкиКЗакону.ОписаниеОперации', NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'Операция=ID' WHERE ID = :x;
  x = AddField(:operations, 'Свойства', '', 14, -1, 0, 'РеестрПоправок.ПоправкиКЗакону.Свойства',
               NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'Операция=ID' WHERE ID = :x;
  -- An amendment's requests, as a detail of the amendment (by its "ИД"): the amendments table
  -- reads the amendment's name from their header record.
  x = AddField(:amendments, 'Заявки', '', 14, -1, 0, 'РеестрПоправок.ПоправкиКЗакону.Заявки',
               NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'Поправка_ИД=ИД' WHERE ID = :x;
  -- A request's operations, as a detail of the request (by its "ИД").
  x = AddField(:requests, 'Операции', '', 14, -1, 0, 'РеестрПоправок.ПоправкиКЗакону.Операции',
               NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'Заявка_ИД=ИД' WHERE ID = :x;
  op = AddOperation(:operations, :details, :props, 1, 1, 1, 3, 'Демо.Поправки.Расходы',
                    'Демо.Поправки.ДанныеРасходов', 'Школы и дороги', NULL, NULL);
  op = AddOperation(:operations, :details, :props, 2, 2, 1, 1, 'Демо.Поправки.Расходы',
                    'Демо.Поправки.ДанныеРасходов', 'Индексация оргтехники', 'Сумма', '10');
  op = AddOperation(:operations, :details, :props, 3, 2, 2, 4, 'Демо.Поправки.Расходы',
                    'Демо.Поправки.ДанныеРасходов', 'Пояснение', NULL, NULL);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00)
    SELECT GEN_ID(G_Shared, 1), :details, :op, k.ID, 'Закупка по новому коду'
      FROM LayerData k
      WHERE k.LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Справочник.КБК')
        AND k.STRFIELD00 = '0113 0110100190 242';
  -- The data of the operations that their types' handlers merge into the layer: operation 2
  -- raises the equipment line by 10 % (a percentage of 110 in each year), operation 3 gives it a
  -- note, operation 6 adds the new equipment line and a delta to the schools' line.
  x = AddSums(:dataExpenses, '0113 0110100190 242', NULL, 110, 110, 110, 2, NULL, NULL);
  x = AddSums(:dataExpenses, '0113 0110100190 244', NULL, 12000.5, 12500.25, 13000, 6, NULL,
              NULL);
  x = AddSums(:dataExpenses, '0702 0210100590 611', NULL, 500.75, NULL, NULL, 6, NULL, NULL);
  x = AddSums(:dataExpenses, '0113 0110100190 242', NULL, NULL, NULL, NULL, 3, NULL,
              'Закупка по новому коду');
  x = AddSums(:dataIncomes, '0702 0210100590 611', NULL, 2000, 2000, 2000, 4, NULL, NULL);
  x = AddSums(:dataSources, '0409 1210100010 244', NULL, 15000, NULL, NULL, 5, NULL, NULL);
  op = AddOperation(:operations, :details, :props, 6, 1, 2, 2, 'Демо.Поправки.Расходы',
                    'Демо.Поправки.ДанныеРасходов', 'Оргтехника по новому коду', NULL, NULL);
  op = AddOperation(:operations, :details, :props, 4, 3, 1, 2, 'Демо.Поправки.Доходы',
                    'Демо.Поправки.ДанныеДоходов', 'Доходы школ', NULL, NULL);
  op = AddOperation(:operations, :details, :props, 5, 4, 1, 2, 'Демо.Поправки.Источники',
                    'Демо.Поправки.ДанныеИсточников', 'Кредит на дороги', NULL, NULL);

  layer = AddSystemLayer('РеестрПоправок.Настройки', 'Настройки реестра поправок');
  x = AddField(:layer, 'Ключ', 'STRFIELD00', 3, 1, 200, NULL, NULL);
  x = AddField(:layer, 'Значение', 'STRFIELD01', 3, 2, 250, NULL, NULL);

  -- The operation metadata.
  types = AddSystemLayer('Платформа.Поправки.Операции.Типы', 'Типы операций');
  x = AddField(:types, 'Код', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:types, 'Name', 'STRFIELD00', 3, 2, 100, NULL, NULL);
  x = AddField(:types, 'Обработчик', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:types, 'Инкрементность', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:types, 'ИнформационнаяОперация', 'INTFIELD02', 1, 2, 0, NULL, NULL);
  x = AddRow(:types, 1, 0, 0, NULL, NULL, NULL, 'Процентное изменение',
             'Платформа.Поправки.Операции.Индексирование', NULL, NULL);
  x = AddRow(:types, 2, 1, 0, NULL, NULL, NULL, 'Относительное изменение',
             'Платформа.Поправки.Операции.ОтносительныеИзменения', NULL, NULL);
  x = AddRow(:types, 3, 0, 0, NULL, NULL, NULL, 'Записанные правки', NULL, NULL, NULL);
  x = AddRow(:types, 4, 0, 1, NULL, NULL, NULL, 'Примечание',
             'Платформа.Поправки.Операции.Примечание', NULL, NULL);
  bindings = AddSystemLayer('Платформа.Поправки.Операции.ПривязкаКСлоям', 'Привязка операций');
  x = AddField(:bindings, 'КодЗаписи', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:bindings, 'ТипОперации', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:bindings, 'АлиасСлоя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:bindings, 'СлойОписания', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  bindParams = AddSystemLayer('Платформа.Поправки.Операции.ПараметрыПоСлоям',
                              'Параметры привязки операций');
  x = AddField(:bindParams, 'Привязка_КодЗаписи', 'INTFIELD00', 1, 1, 0, NULL, NULL);
  x = AddField(:bindParams, 'Привязка_ТипОперации', 'INTFIELD01', 1, 2, 0, NULL, NULL);
  x = AddField(:bindParams, 'Привязка_АлиасСлоя', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:bindParams, 'ИмяПараметра', 'STRFIELD01', 3, 1, 100, NULL, NULL);
  x = AddField(:bindParams, 'ЗначениеПараметра', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  -- A binding's parameters, as a detail of the binding (by its "КодЗаписи").
  x = AddField(:bindings, 'Параметры', '', 14, -1, 0,
               'Платформа.Поправки.Операции.ПараметрыПоСлоям', NULL);
  UPDATE LayerFields SET AggregationType = 2, LinkedName = 'Привязка_КодЗаписи=КодЗаписи'
    WHERE ID = :x;
  code = 0;
  FOR SELECT Val FROM (SELECT 1 AS Val FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE
                       UNION ALL SELECT 4 FROM RDB$DATABASE) INTO :x DO
  BEGIN
    vals = IIF(x = 4, 'Примечание=Примечание', 'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2');
    code = AddBinding(:bindings, :bindParams, :code + 1, :x, 'Демо.Поправки.Расходы',
                      'Демо.Поправки.ДанныеРасходов', :vals);
    code = AddBinding(:bindings, :bindParams, :code + 1, :x, 'Демо.Поправки.Доходы',
                      'Демо.Поправки.ДанныеДоходов', :vals);
    code = AddBinding(:bindings, :bindParams, :code + 1, :x, 'Демо.Поправки.Источники',
                      'Демо.Поправки.ДанныеИсточников', :vals);
  END

  -- The balancing table's basis cursor: one basis per budget layer, by its type.
  basisKinds = GEN_ID(G_Shared, 1);
  INSERT INTO Enums (ID, Name)
    VALUES (:basisKinds, 'РеестрПоправок.ТаблицаБалансировкиПоправок.Типбазиса');
  INSERT INTO EnumValues (ID, EnumRef, Val, Name)
    SELECT GEN_ID(G_Shared, 1), :basisKinds, v.Val, v.Name
      FROM (SELECT 0 AS Val, 'Расходы' AS Name FROM RDB$DATABASE
            UNION ALL SELECT 1, 'Доходы' FROM RDB$DATABASE
            UNION ALL SELECT 2, 'Источники' FROM RDB$DATABASE) v;
  basisCursor = AddSystemLayer('РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам',
                          'Курсор по базисам');
  x = AddField(:basisCursor, 'ТипБазиса', 'INTFIELD00', 8, 1, 0, NULL, :basisKinds);
  x = AddField(:basisCursor, 'Уровень', 'INTFIELD01', 1, 1, 0, NULL, NULL);
  x = AddField(:basisCursor, 'СлойАлиас', 'STRFIELD00', 3, 2, 250, NULL, NULL);
  x = AddField(:basisCursor, 'МаппингКлючей', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:basisCursor, 'МаппингСумм', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:basisCursor, 'СкрытыеКлючи', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddRow(:basisCursor, 0, 0, NULL, NULL, NULL, NULL, 'Демо.Поправки.Расходы', 'КБК=КБК',
             'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2', NULL);
  x = AddRow(:basisCursor, 1, 0, NULL, NULL, NULL, NULL, 'Демо.Поправки.Доходы', 'КБК=КБК',
             'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2', NULL);
  x = AddRow(:basisCursor, 2, 0, NULL, NULL, NULL, NULL, 'Демо.Поправки.Источники', 'КБК=КБК',
             'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2', NULL);

  -- The splitting table's settings.
  layer = AddSystemLayer('Платформа.Балансировка.Настройки', 'Настройки расщепления');
  x = AddField(:layer, 'АлиасИсточника', 'STRFIELD00', 3, 1, 250, NULL, NULL);
  x = AddField(:layer, 'МаппингСумм', 'STRFIELD01', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'МаппингКлассификации', 'STRFIELD02', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПоляРасщепления', 'STRFIELD03', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПримерРасщепления', 'STRFIELD04', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'ПоляРасщепленияИсточник', 'STRFIELD05', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'МаппингСуммИсточник', 'STRFIELD06', 3, 2, 250, NULL, NULL);
  x = AddField(:layer, 'МаппингКлассификацииИсточник', 'STRFIELD07', 3, 2, 250, NULL, NULL);
  -- The expenses split by measures: a measure's line matches its expense line by "КБК"; the
  -- sums of the three years are split, no sample layer.
  x = AddRow(:layer, NULL, NULL, NULL, NULL, NULL, NULL, 'Демо.Поправки.Расходы',
             'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2', 'КБК=КБК', NULL);
END^

-- The splitting table "Демо.Интерфейс.Расщепление": the expenses split by measures in the grid
-- "Грид" of the expenses' view. Its components: the main layer "Модель", the measures
-- "Расщепление" and the standard empty lock schema, which the table fills. Its start pipeline
-- opens both layers, binds the measures to the grid and runs the table's initializer; the
-- measures' events run the table's controllers: the record current before a new row is kept,
-- a new row takes its group, a header is left before an insert, a posted fictive row becomes a
-- new record. The workplace list "Демо.РабочееМесто" opens it as "Расщепление расходов" (its
-- entry 8, after the bills' entry 7 the law texts add).
EXECUTE BLOCK AS
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE steps INTEGER;
  DECLARE stepParams INTEGER;
  DECLARE connections INTEGER;
  DECLARE passing INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE ui INTEGER;
  DECLARE split INTEGER;
  DECLARE c INTEGER;
  DECLARE step INTEGER;
  DECLARE x INTEGER;
  DECLARE workplaces INTEGER;
  DECLARE wpEntries INTEGER;
  -- The description of a controller by its name (made when missing).
  DECLARE FUNCTION Controller(layerId INTEGER, name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :layerId AND STRFIELD00 = :name INTO :id;
    IF (id IS NULL) THEN
    BEGIN
      id = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
        VALUES (:id, :layerId, :name, 0, 0);
    END
    RETURN id;
  END
  -- A parameter of a controller's description by its name (made when missing).
  DECLARE FUNCTION Param(layerId INTEGER, controllerId INTEGER, name VARCHAR(200))
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :layerId AND INTFIELD00 = :controllerId
      AND STRFIELD00 = :name INTO :id;
    IF (id IS NULL) THEN
    BEGIN
      id = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01,
                             INTFIELD02)
        VALUES (:id, :layerId, :controllerId, :name, 'Variant', 0, 0);
    END
    RETURN id;
  END
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END
  -- Where a step's or a connection's parameter comes from.
  DECLARE FUNCTION AddSource(layerId INTEGER, ownerId INTEGER, paramId INTEGER,
                             source VARCHAR(200), sourceString VARCHAR(1024)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :ownerId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END
  -- A connection of a controller to an event of a component (header: its structure row).
  DECLARE FUNCTION AddConnection(layerId INTEGER, header INTEGER, eventName VARCHAR(100),
                                 handler INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                           INTFIELD02)
      VALUES (:id, :layerId, '', '', :header, :eventName, :handler, 0);
    RETURN id;
  END
  DECLARE FUNCTION AddComponent(layerId INTEGER, ui INTEGER, name VARCHAR(100),
                                getter VARCHAR(250), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                           INTFIELD02)
      VALUES (:id, :layerId, :ui, :name, 'Фабрика', :getter, :priority, 1);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров' INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :stepParams;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :passing;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;

  ui = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    SELECT :ui, :uiLayer, 'Демо.Интерфейс.Расщепление', MIN(d.ID) FROM LayerData d
      WHERE d.LayerRef = :vdefs AND d.STRFIELD00 = 'Демо.Представление.Расходы';
  x = AddComponent(:uiStructure, :ui, 'Модель', 'Объект[Демо.Поправки.Расходы]', 10);
  split = AddComponent(:uiStructure, :ui, 'Расщепление',
                       'Объект[Демо.Поправки.РасходыПоМероприятиям]', 9);
  x = AddComponent(:uiStructure, :ui, 'СхемаБлокировок',
                   'Объект[Платформа.Блокировки.Стандартные.ПустаяСхемаБлокировок]', 8);

  -- The start pipeline, higher priorities first.
  c = Controller(:controllers, 'Платформа.Слои.ОткрытьДанные');
  step = AddStep(:steps, :ui, :c, 'ОткрытиеОсновного', 50);
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Слой'), 'Контейнер', 'Модель');
  step = AddStep(:steps, :ui, :c, 'ОткрытиеРасщепления', 40);
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Слой'), 'Контейнер', 'Расщепление');
  c = Controller(:controllers, 'Платформа.Слои.Грид.СвязатьСлойСГридом');
  step = AddStep(:steps, :ui, :c, 'Связывание', 30);
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Грид'), 'Контейнер',
                'Представление.Элемент[Грид]');
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Слой'), 'Контейнер', 'Расщепление');
  c = Controller(:controllers, 'Платформа.Балансировка.ИнициализироватьИнтерфейс');
  step = AddStep(:steps, :ui, :c, 'Расщепление', 20);
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Слой'), 'Контейнер', 'Модель');
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Расщепление'), 'Контейнер',
                'Расщепление');
  x = AddSource(:stepParams, :step, Param(:params, :c, 'Грид'), 'Контейнер',
                'Представление.Элемент[Грид]');
  x = AddSource(:stepParams, :step, Param(:params, :c, 'СхемаБлокировок'), 'Контейнер',
                'СхемаБлокировок');

  -- The measures' events.
  c = Controller(:controllers, 'Платформа.Балансировка.ОбработатьСмещениеКурсора');
  x = AddConnection(:connections, :split, 'СмещениеКурсора', :c);
  x = AddSource(:passing, :x, Param(:params, :c, 'Слой'), 'Параметры', 'Слой');
  c = Controller(:controllers, 'Платформа.Балансировка.ИнициализироватьИнтерфейс');
  x = AddConnection(:connections, :split, 'НоваяЗапись', :c);
  step = AddSource(:passing, :x, Param(:params, :c, 'Слой'), 'Контейнер', 'Модель');
  step = AddSource(:passing, :x, Param(:params, :c, 'Расщепление'), 'Параметры', 'Слой');
  step = AddSource(:passing, :x, Param(:params, :c, 'ТипСобытия'), 'Константа', '2');
  c = Controller(:controllers, 'Платформа.Балансировка.ОбработатьСобытие');
  x = AddConnection(:connections, :split, 'ДоВставкиЗаписи', :c);
  x = AddSource(:passing, :x, Param(:params, :c, 'Слой'), 'Параметры', 'Слой');
  c = Controller(:controllers, 'Платформа.Балансировка.ПослеПоста');
  x = AddConnection(:connections, :split, 'ПослеПринятияИзменений', :c);
  x = AddSource(:passing, :x, Param(:params, :c, 'Слой'), 'Параметры', 'Слой');
  c = Controller(:controllers, 'Платформа.Балансировка.Расщепить');
  x = Param(:params, :c, 'Слой');
  x = Param(:params, :c, 'Поля');

  -- The entry of the workplace list.
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест'
    INTO :workplaces;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ИнтерфейсыРабочегоМеста'
    INTO :wpEntries;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :workplaces AND STRFIELD00 = 'Демо.РабочееМесто'
    INTO :x;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :x, 8, 0, 8, 'Расщепление расходов',
            'Демо.Интерфейс.Расщепление');
  -- The configured interface of the enumerations (stored in the settings by `quillon demo`): the
  -- form of liblayers.so registered as the control class "TaxHierarchical".
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :wpEntries, :x, 11, 0, 11, 'Перечисления (настраиваемый интерфейс)',
            'TaxHierarchical');
END^

-- The stored script controllers of the register that apply whole amendments and requests to a
-- budget layer through the handlers of their operation types (their scripts are kept in the
-- settings below "Объекты\Контроллеры\РеестрПоправок\ПоправкиКЗакону"); "ПрименитьЗаявки"
-- hands a layer it made back as "Слой".
EXECUTE BLOCK AS
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE c INTEGER;
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :controllers, 'РеестрПоправок.ПоправкиКЗакону.ПрименитьПоправки',
            2, 0);
  c = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:c, :controllers, 'РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки', 2, 0);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :params, :c, 'Слой', 'Variant', 2, 0);
END^

-- The balancing table over the demo's expenses: the lower basis "Демо.Поправки.РасходыПоМероприятиям"
-- under the expense basis of type 0, with its binding of additive operations (its own keys, the
-- basis keys preferred); the operation subtypes with the pictures of their collection; the
-- operations' fields the operations list shows, and request 1's operation on the lower basis; the
-- stored connections of the bases and of a grid with its layer.
EXECUTE BLOCK AS
  DECLARE cursorLayer INTEGER;
  DECLARE bindings INTEGER;
  DECLARE bindParams INTEGER;
  DECLARE operations INTEGER;
  DECLARE subtypes INTEGER;
  DECLARE balances INTEGER;
  DECLARE bindTypes INTEGER;
  DECLARE binds INTEGER;
  DECLARE bindNames INTEGER;
  DECLARE bindType INTEGER;
  DECLARE code INTEGER;
  DECLARE x INTEGER;
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER,
                            clsName VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, ReadOnly, Required, Hidden,
                             FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, :clsName,
              0, 0, 0, :pos);
    RETURN id;
  END
  DECLARE FUNCTION AddNamed(layerId INTEGER, name VARCHAR(250), ref INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00) VALUES (:id, :layerId, :name, :ref);
    RETURN id;
  END
  DECLARE FUNCTION AddParameter(bindParams INTEGER, code INTEGER, alias VARCHAR(250),
                                name VARCHAR(100), val VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01,
                           STRFIELD02)
      VALUES (:id, :bindParams, :code, 2, :alias, :name, :val);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам'
    INTO :cursorLayer;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, STRFIELD02,
                         STRFIELD03)
    VALUES (GEN_ID(G_Shared, 1), :cursorLayer, 0, 1, 'Демо.Поправки.РасходыПоМероприятиям',
            'КБК=КБК', 'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2', 'Мероприятие');

  SELECT ID FROM Layers WHERE Alias = 'Платформа.Поправки.Операции.ПривязкаКСлоям' INTO :bindings;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Поправки.Операции.ПараметрыПоСлоям'
    INTO :bindParams;
  SELECT COALESCE(MAX(INTFIELD00), 0) + 1 FROM LayerData WHERE LayerRef = :bindings INTO :code;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :bindings, :code, 2, 'Демо.Поправки.РасходыПоМероприятиям',
            'Демо.Поправки.РасходыПоМероприятиям');
  x = AddParameter(:bindParams, :code, 'Демо.Поправки.РасходыПоМероприятиям', 'Маппинг.Ключи',
                   'КБК=КБК,Мероприятие=Мероприятие');
  x = AddParameter(:bindParams, :code, 'Демо.Поправки.РасходыПоМероприятиям',
                   'Маппинг.КлючиБазиса', 'КБК=КБК');
  x = AddParameter(:bindParams, :code, 'Демо.Поправки.РасходыПоМероприятиям',
                   'Маппинг.Параметры', 'Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2');

  -- The operation subtypes: 1 plus/minus, 2 indexing, 3 distribution, each with its picture in
  -- "%root%\Ресурсы\Наборы картинок\ТестовыеКартинки" (quillon demo writes the pictures).
  subtypes = GEN_ID(G_Shared, 1);
  INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
    VALUES (:subtypes, 'Подтипы операций', 99000000, 'LayerData', 0, 0,
            'РеестрПоправок.ТаблицаБалансировкиПоправок.ПодТипыОпераций', '1.00');
  x = AddField(:subtypes, 'ID', 'ID', 1, 0, 0, NULL);
  x = AddField(:subtypes, 'LayerRef', 'LayerRef', 1, 0, 0, NULL);
  x = AddField(:subtypes, 'Код', 'INTFIELD00', 1, 1, 0, NULL);
  x = AddField(:subtypes, 'Name', 'STRFIELD00', 3, 2, 100, NULL);
  x = AddField(:subtypes, 'КартинкаИмя', 'STRFIELD01', 3, 2, 100, NULL);
  x = AddField(:subtypes, 'Обработчик', 'STRFIELD02', 3, 2, 250, NULL);
  x = AddField(:subtypes, 'ОбработчикДанных', 'STRFIELD03', 3, 2, 250, NULL);
  x = AddField(:subtypes, 'Порядок', 'INTFIELD01', 1, 2, 0, NULL);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, STRFIELD02,
                         STRFIELD03)
    SELECT GEN_ID(G_Shared, 1), :subtypes, v.Code, v.Code, v.Name, v.Picture,
           'РеестрПоправок.ТаблицаБалансировкиПоправок.' || v.Handler, NULL
      FROM (SELECT 1 AS Code, 'Плюс/минус' AS Name, 'ПлюсМинус' AS Picture,
                   'ОперацияПлюсМинус' AS Handler FROM RDB$DATABASE
            UNION ALL SELECT 2, 'Индексация', 'Индексация', 'ОперацияИдексация' FROM RDB$DATABASE
            UNION ALL SELECT 3, 'Распределение', 'Распределение',
                             'ОперацияРаспределениеСуммПоСтрокам' FROM RDB$DATABASE) v;

  -- The operations' fields of the operations list: shown or hidden, a comment, the subtype's
  -- reference book; the demo's operations are shown, with their subtypes.
  SELECT ID FROM Layers WHERE Alias = 'РеестрПоправок.ПоправкиКЗакону.Операции' INTO :operations;
  x = AddField(:operations, 'Показать_Скрыть', 'INTFIELD04', 1, 2, 0, NULL);
  x = AddField(:operations, 'Комментарий', 'STRFIELD04', 3, 2, 250, NULL);
  x = AddField(:operations, 'ПодТипОперацииПоправки', 'INTFIELD05', 13, 2, 0,
               'РеестрПоправок.ТаблицаБалансировкиПоправок.ПодТипыОпераций');
  UPDATE LayerData SET INTFIELD04 = 1,
                       INTFIELD03 = CASE INTFIELD00 WHEN 2 THEN 2 ELSE 1 END
    WHERE LayerRef = :operations;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, INTFIELD04,
                         INTFIELD08, STRFIELD00, STRFIELD01, STRFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :operations, 7, 2, 3, 3, 1, 1, 'Питание по мероприятиям',
            'Демо.Поправки.РасходыПоМероприятиям', 'Распределение питания школ');

  -- The general balances of the balancing table: one row per planning year with the final
  -- incomes, sources and expenses and the remainder.
  balances = GEN_ID(G_Shared, 1);
  INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
    VALUES (:balances, 'Общие остатки', 99000000, 'LayerData', 0, 0,
            'Демо.Поправки.ОбщиеОстатки', '1.00');
  x = AddField(:balances, 'ID', 'ID', 1, 0, 0, NULL);
  x = AddField(:balances, 'LayerRef', 'LayerRef', 1, 0, 0, NULL);
  x = AddField(:balances, 'Год', 'STRFIELD00', 3, 1, 20, NULL);
  x = AddField(:balances, 'Доходы', 'FLOATFIELD00', 4, 2, 0, NULL);
  x = AddField(:balances, 'Источники', 'FLOATFIELD01', 4, 2, 0, NULL);
  x = AddField(:balances, 'Расходы', 'FLOATFIELD02', 4, 2, 0, NULL);
  x = AddField(:balances, 'Остаток', 'FLOATFIELD03', 4, 2, 0, NULL);

  -- The stored connections: the upper basis with the lower one, and a grid with its layer.
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеВидовСоединений'
    INTO :bindTypes;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеСоединений'
    INTO :binds;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеИменОбъектов'
    INTO :bindNames;
  bindType = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:bindType, :bindTypes, 'РеестрПоправок.ТаблицаБалансировкиПоправок.СвязьБазисов');
  x = AddNamed(:bindNames, 'Базис', :bindType);
  x = AddNamed(:bindNames, 'ВерхнийБазис', :bindType);
  x = AddNamed(:bindNames, 'МаппингКлючи', :bindType);
  x = AddNamed(:bindNames, 'МаппингПараметры', :bindType);
  x = AddNamed(:binds, 'РеестрПоправок.ТаблицаБалансировкиПоправок.СвязьВерхнегоБазисаСНижнимБазисом',
               :bindType);
  bindType = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:bindType, :bindTypes, 'Платформа.Представления.Грид.ВидСвязиСоСлоем');
  x = AddNamed(:bindNames, 'Модель', :bindType);
  x = AddNamed(:bindNames, 'Представление', :bindType);
  x = AddNamed(:binds, 'Платформа.Представления.Грид.СвязьСоСлоем', :bindType);
END^

-- The operations list of the balancing table as an interface of the demo's workplace
-- ("Демо.Интерфейс.СписокОпераций", "Операции заявки" in the list): the view of the list in a
-- composite view over the requests, its start pipeline opening them and handing the first
-- request's operations to the list's "СписокОпераций".
EXECUTE BLOCK AS
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE uiLayer INTEGER;
  DECLARE uiStructure INTEGER;
  DECLARE steps INTEGER;
  DECLARE stepParams INTEGER;
  DECLARE vdefs INTEGER;
  DECLARE viewDef INTEGER;
  DECLARE listKind INTEGER;
  DECLARE vcomps INTEGER;
  DECLARE layouts INTEGER;
  DECLARE layoutItems INTEGER;
  DECLARE managers INTEGER;
  DECLARE properties INTEGER;
  DECLARE layout INTEGER;
  DECLARE ui INTEGER;
  DECLARE step INTEGER;
  DECLARE writer INTEGER;
  DECLARE p1 INTEGER;
  DECLARE p2 INTEGER;
  DECLARE x INTEGER;
  DECLARE FUNCTION AddParam(layerId INTEGER, controllerId INTEGER, name VARCHAR(200))
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :controllerId, :name, 'Variant', 0, 0);
    RETURN id;
  END
  DECLARE FUNCTION AddText(layerId INTEGER, text VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:id, :layerId, :text);
    RETURN id;
  END
  DECLARE FUNCTION AddStep(layerId INTEGER, pipelineId INTEGER, controllerId INTEGER,
                           ident VARCHAR(200), priority INTEGER) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, INTFIELD02)
      VALUES (:id, :layerId, :pipelineId, :controllerId, :ident, :priority);
    RETURN id;
  END
  DECLARE FUNCTION AddStepSource(layerId INTEGER, stepId INTEGER, paramId INTEGER,
                                 source VARCHAR(200), sourceString VARCHAR(1024)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (:id, :layerId, :stepId, :paramId, :source, :sourceString, 0);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.ОписаниеИнтерфейсов' INTO :uiLayer;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеСтруктурыКомпонента'
    INTO :uiStructure;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера'
    INTO :steps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров'
    INTO :stepParams;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеПредставлений' INTO :vdefs;

  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.ОписаниеСтруктурыПредставлений'
    INTO :vcomps;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладок'
    INTO :layouts;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеКомпонентовРаскладки'
    INTO :layoutItems;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеРаскладчиков'
    INTO :managers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Представления.Раскладки.ОписаниеСвойствРаскладчиков'
    INTO :properties;
  -- The view: the list (the registered view, kind 0) filling a composite view.
  listKind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:listKind, :vdefs,
            'РеестрПоправок.ТаблицаБалансировкиПоправок.ПредставлениеРедакторСпискаОпераций', 0,
            NULL, NULL);
  layout = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:layout, :layouts, 'Демо.Раскладка.СписокОпераций',
            AddText(:managers, 'Платформа.Представления.РаскладчикПоБордюрам'));
  x = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, STRFIELD01,
                         STRFIELD02, INTFIELD03, INTFIELD10, INTFIELD08, INTFIELD09)
    VALUES (:x, :layoutItems, :layout, 'Список', 0, NULL, 'Представление',
            AddText(:properties, 'CENTER'), NULL, 182, 562);
  viewDef = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (:viewDef, :vdefs, 'Демо.Представление.СписокОпераций', 1, :layout, NULL);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01, INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :vcomps, 'Список', :viewDef, :listKind, NULL);
  ui = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:ui, :uiLayer, 'Демо.Интерфейс.СписокОпераций', :viewDef);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (GEN_ID(G_Shared, 1), :uiStructure, :ui, 'Модель', 'Фабрика',
            'Объект[РеестрПоправок.ПоправкиКЗакону.Заявки]', 10, 1);
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers
    AND STRFIELD00 = 'Платформа.Слои.ОткрытьДанные' INTO :p1;
  SELECT MIN(ID) FROM LayerData WHERE LayerRef = :params AND INTFIELD00 = :p1
    AND STRFIELD00 = 'Слой' INTO :p2;
  step = AddStep(:steps, :ui, :p1, 'Открытие', 20);
  x = AddStepSource(:stepParams, :step, :p2, 'Контейнер', 'Модель');
  writer = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:writer, :controllers, 'Платформа.ЗаписатьОбъект', 0, 0);
  step = AddStep(:steps, :ui, :writer, 'СписокОпераций', 10);
  x = AddStepSource(:stepParams, :step, AddParam(:params, :writer, 'ИсходныйОбъект'), 'Контейнер',
                    'Представление.Элемент[Список]');
  x = AddStepSource(:stepParams, :step, AddParam(:params, :writer, 'Маршрут'), 'Константа',
                    'СписокОпераций');
  x = AddStepSource(:stepParams, :step, AddParam(:params, :writer, 'Значение'), 'Контейнер',
                    'Модель.Детализация[Операции]');

  -- The entry of the workplace list.
  SELECT MIN(d.ID) FROM LayerData d JOIN Layers l ON l.ID = d.LayerRef
    WHERE l.Alias = 'Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест'
      AND d.STRFIELD00 = 'Демо.РабочееМесто' INTO :x;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1),
            (SELECT ID FROM Layers
               WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ИнтерфейсыРабочегоМеста'),
            :x, 10, 0, 10, 'Операции заявки', 'Демо.Интерфейс.СписокОпераций');
END^

-- Import schemes ("Платформа.Импорт."): the five system layers; the demo scheme
-- "Демо.Импорт.Расходы" of two document parities, stored out of their order ("Порядок" 2 before
-- 1); the description rows of the parities' script controllers, whose scripts quillon demo
-- stores in the settings; and the layer "Демо.Импорт.Приемник" into which each of them adds one
-- row. The scheme's own controller is generated by the demo script "ИмпортРасходовГенерация".
EXECUTE BLOCK AS
  DECLARE schemes INTEGER;
  DECLARE inScheme INTEGER;
  DECLARE docs INTEGER;
  DECLARE areas INTEGER;
  DECLARE mappings INTEGER;
  DECLARE receiver INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE scheme INTEGER;
  DECLARE lines INTEGER;
  DECLARE totals INTEGER;
  DECLARE c INTEGER;
  DECLARE x INTEGER;
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250), layerType INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, :layerType, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, 0, 0, 0,
              :pos);
    RETURN id;
  END
  DECLARE FUNCTION AddParity(docs INTEGER, name VARCHAR(200)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD00,
                           INTFIELD01, STRFIELD03)
      VALUES (:id, :docs, :name, 'Демо.Импорт.Приемник', 'Демо.Бюджет.Расходы', 1, 1, '');
    RETURN id;
  END
  -- A parity's script controller: its description and its two parameters.
  DECLARE FUNCTION AddParityController(controllers INTEGER, params INTEGER, name VARCHAR(200))
    RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
      VALUES (:id, :controllers, :name, 2, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :params, :id, 'ПулПриемников', 'Объект', 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :params, :id, 'ПользовательскиеПараметры', 'Объект', 0, 0);
    RETURN id;
  END
BEGIN
  -- System layers whose rows are read through "ИД".
  schemes = AddLayer('Платформа.Импорт.СхемыИмпорта', 'Схемы импорта', 99000000);
  inScheme = AddLayer('Платформа.Импорт.СоответствияВСхеме', 'Соответствия в схеме импорта',
                      99000000);
  docs = AddLayer('Платформа.Импорт.СоответствияДокументов', 'Соответствия документов', 99000000);
  areas = AddLayer('Платформа.Импорт.СоответствияОбластей', 'Соответствия областей документов',
                   99000000);
  mappings = AddLayer('Платформа.Импорт.СоответствияПолей', 'Соответствия полей', 99000000);
  FOR SELECT ID FROM Layers WHERE Alias STARTING WITH 'Платформа.Импорт.' INTO :c DO
  BEGIN
    x = AddField(:c, 'ID', 'ID', 1, 0, 0);
    x = AddField(:c, 'LayerRef', 'LayerRef', 1, 0, 0);
    x = AddField(:c, 'ИД', 'ID', 1, 2, 0);
  END

  x = AddField(:schemes, 'Название', 'STRFIELD00', 3, 2, 250);

  x = AddField(:inScheme, 'ИДСоответствия', 'INTFIELD00', 1, 2, 0);
  x = AddField(:inScheme, 'ИмяСоответствия', 'STRFIELD00', 3, 2, 250);
  x = AddField(:inScheme, 'ВставкаРазрешена', 'INTFIELD01', 1, 2, 0);
  x = AddField(:inScheme, 'ОбновлениеРазрешено', 'INTFIELD02', 1, 2, 0);
  x = AddField(:inScheme, 'Порядок', 'INTFIELD03', 1, 2, 0);
  x = AddField(:inScheme, 'ИДЗаголовка', 'INTFIELD04', 1, 2, 0);

  x = AddField(:docs, 'Название', 'STRFIELD00', 3, 2, 250);
  x = AddField(:docs, 'АлиасПриемника', 'STRFIELD01', 3, 2, 250);
  x = AddField(:docs, 'АлиасИсточника', 'STRFIELD02', 3, 2, 250);
  x = AddField(:docs, 'ОбновлениеРазрешено', 'INTFIELD00', 1, 2, 0);
  x = AddField(:docs, 'ВставкаРазрешена', 'INTFIELD01', 1, 2, 0);
  x = AddField(:docs, 'ФильтрИсточника', 'STRFIELD03', 3, 2, 1000);

  x = AddField(:areas, 'ИДГлавного', 'INTFIELD00', 1, 2, 0);
  x = AddField(:areas, 'ПутьВПриемнике', 'STRFIELD00', 3, 2, 250);
  x = AddField(:areas, 'ПутьВИсточнике', 'STRFIELD01', 3, 2, 250);
  x = AddField(:areas, 'ИмяЗаменителяИсточника', 'STRFIELD02', 3, 2, 250);
  x = AddField(:areas, 'ОбновлениеРазрешено', 'INTFIELD01', 1, 2, 0);
  x = AddField(:areas, 'ВставкаРазрешена', 'INTFIELD02', 1, 2, 0);
  x = AddField(:areas, 'ФильтрИсточника', 'STRFIELD03', 3, 2, 1000);

  x = AddField(:mappings, 'ИДСоответствия', 'INTFIELD00', 1, 2, 0);
  x = AddField(:mappings, 'ПолеПриемника', 'STRFIELD00', 3, 2, 250);
  x = AddField(:mappings, 'Значение', 'STRFIELD01', 3, 2, 1000);
  x = AddField(:mappings, 'Ключ', 'INTFIELD01', 1, 2, 0);

  receiver = AddLayer('Демо.Импорт.Приемник', 'Приёмник демонстрационного импорта', 1000000);
  x = AddField(:receiver, 'ID', 'ID', 1, 0, 0);
  x = AddField(:receiver, 'LayerRef', 'LayerRef', 1, 0, 0);
  x = AddField(:receiver, 'Соответствие', 'STRFIELD00', 3, 2, 100);
  x = AddField(:receiver, 'Сумма', 'FLOATFIELD00', 2, 2, 0);

  lines = AddParity(:docs, 'Демо.Импорт.Расходы.Строки');
  totals = AddParity(:docs, 'Демо.Импорт.Расходы.Итоги');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :mappings, :lines, 'Сумма', 'Сумма2025');
  scheme = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:scheme, :schemes, 'Демо.Импорт.Расходы');
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, INTFIELD02, INTFIELD03,
                         INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :inScheme, :totals, 'Демо.Импорт.Расходы.Итоги', 1, 1, 2,
            :scheme);
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, INTFIELD01, INTFIELD02, INTFIELD03,
                         INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :inScheme, :lines, 'Демо.Импорт.Расходы.Строки', 1, 1, 1,
            :scheme);

  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  c = AddParityController(:controllers, :params, 'Демо.Импорт.Расходы.СтрокиКонтроллер');
  c = AddParityController(:controllers, :params, 'Демо.Импорт.Расходы.ИтогиКонтроллер');
  -- The demo script that generates the scheme's controller is a script controller of the
  -- database as well, so the settings the database needs (a backup's among them) carry it.
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :controllers, 'Демо.ИмпортРасходовГенерация', 2, 0);
END^

-- Side pictures of grids: the stored bind of a side picture with its grid (a kind holding the
-- grid's view, the schema and the picture; the view's image-index question asks the picture
-- through the schema).
EXECUTE BLOCK AS
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE connections INTEGER;
  DECLARE passing INTEGER;
  DECLARE bindTypes INTEGER;
  DECLARE bindNames INTEGER;
  DECLARE binds INTEGER;
  DECLARE bindType INTEGER;
  DECLARE bind INTEGER;
  DECLARE handler INTEGER;
  DECLARE connection INTEGER;
  DECLARE p INTEGER;
  DECLARE name VARCHAR(100);
  DECLARE path VARCHAR(100);
  DECLARE source VARCHAR(100);
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПередачиПараметров'
    INTO :passing;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеВидовСоединений'
    INTO :bindTypes;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеИменОбъектов'
    INTO :bindNames;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.Соединения.ОписаниеСоединений'
    INTO :binds;

  bindType = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:bindType, :bindTypes, 'Платформа.Интерфейсы.РедакторДокументов.АспектБоковыхКартинок');
  FOR SELECT TRIM(n) FROM (SELECT 1 k, 'Объект' n FROM RDB$DATABASE
                     UNION ALL SELECT 2, 'БоковыеКартинки' FROM RDB$DATABASE
                     UNION ALL SELECT 3, 'БоковаяКартинка' FROM RDB$DATABASE) ORDER BY k
      INTO :name DO
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
      VALUES (GEN_ID(G_Shared, 1), :bindNames, :name, :bindType);
  bind = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00)
    VALUES (:bind, :binds, 'Платформа.Интерфейсы.РедакторДокументов.АспектБоковыхКартинокВнутренний',
            :bindType);
  -- The grid asks each record's pictures: the bound picture answers its index in the schema's
  -- combined images and its hint.
  handler = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:handler, :controllers, 'Платформа.Интерфейсы.РедакторДокументов.ПолучитьИндексКартинки',
            0, 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (:connection, :connections, '', 'Объект', :bind, 'ПолучениеИндексаКартинки', :handler, 0);
  FOR SELECT TRIM(n), TRIM(s) FROM (SELECT 1 k, 'БоковыеКартинки' n, 'БоковыеКартинки' s FROM RDB$DATABASE
                        UNION ALL SELECT 2, 'БоковаяКартинка', 'БоковаяКартинка' FROM RDB$DATABASE
                        UNION ALL SELECT 3, 'Грид', 'Объект' FROM RDB$DATABASE) ORDER BY k
      INTO :name, :path DO
  BEGIN
    p = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:p, :params, :handler, :name, 'Variant', 0, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :passing, :connection, :p, '', :path, 0);
  END

  -- The side pictures of the schema "Демо.Документы" beside the budget lines, the attached files'
  -- icon among them, attached when the lines' grid is set up: the schema comes by its name from
  -- the object factory, the event's "Грид" is passed on; without a cache the pictures' binds end
  -- with the grid. A command without windows sets no grid up, and the controller does nothing
  -- there.
  handler = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
    VALUES (:handler, :controllers, 'Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки',
            0, 0);
  connection = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01,
                         INTFIELD02)
    VALUES (:connection, :connections, 'Слои:Демо.Бюджет.Расходы', '', 0, 'ПослеНастройкиГрида',
            :handler, 0);
  FOR SELECT TRIM(n), TRIM(s), TRIM(p) FROM (
        SELECT 1 k, 'БоковыеКартинки' n, 'Фабрика' s, '"БоковыеКартинки.Демо.Документы"' p
          FROM RDB$DATABASE
        UNION ALL SELECT 2, 'Грид', 'Параметры', 'Грид' FROM RDB$DATABASE) ORDER BY k
      INTO :name, :source, :path DO
  BEGIN
    p = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
      VALUES (:p, :params, :handler, :name, 'Variant', 0, 0);
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, STRFIELD00, STRFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :passing, :connection, :p, :source, :path, 0);
  END

END^


-- The text of the demo bill, as the law-text editor opens it. The bill layer gains "AcceptDate"
-- and its detail "ТекстЗакона" ("Закон.ТекстыДокументов.Тексты": one row per bill with the same
-- "ИД", its style sheet and its document blobs), whose detail "Структура" is the structure layer
-- "Закон.ТекстыДокументов.Структура" (the rows of a text, opened by "ИДТекста"); the headers layer
-- "Закон.ТекстыДокументов.Заголовки"; the bill's style sheet "…ТаблицаСтилейЗакон" with the styles
-- "Статья", "Часть", "Пункт" and "Абзац" and their settings; the element type "Абзац" nested under
-- "Статья", "Часть" and "Пункт", and a rule without head for "Статья" (articles stand at the top
-- level); the entry "Тексты законов" of the demo workplace's list, which opens the bills. The
-- structure rows themselves, with their bodies, are written by the demo step through
-- a save of the layer (host/LayerCommands.cpp, StoreDemoLawText).
EXECUTE BLOCK AS
  DECLARE bills INTEGER;
  DECLARE texts INTEGER;
  DECLARE headers INTEGER;
  DECLARE structure INTEGER;
  DECLARE sheets INTEGER;
  DECLARE styles INTEGER;
  DECLARE ssettings INTEGER;
  DECLARE types INTEGER;
  DECLARE nesting INTEGER;
  DECLARE sheet INTEGER;
  DECLARE style INTEGER;
  DECLARE paragraph INTEGER;
  DECLARE head INTEGER;
  DECLARE wp INTEGER;
  DECLARE entries INTEGER;
  DECLARE x INTEGER;
  -- A data layer (kind 1000000: its blobs are read with its rows).
  DECLARE FUNCTION AddLayer(alias VARCHAR(250), name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO Layers (ID, Name, LayerType, TableName, ReadOnly, UseVersions, Alias, Version)
      VALUES (:id, :name, 1000000, 'LayerData', 0, 0, :alias, '1.00');
    RETURN id;
  END
  DECLARE FUNCTION AddField(layerId INTEGER, name VARCHAR(100), dbName VARCHAR(100),
                            fieldType INTEGER, fieldRole INTEGER, fieldSize INTEGER)
    RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ReadOnly, Required, Hidden, FieldPosition)
      VALUES (:id, :layerId, :name, :name, :dbName, :fieldType, :fieldRole, :fieldSize, 0, 0, 0,
              :pos);
    RETURN id;
  END
  DECLARE FUNCTION AddDetail(layerId INTEGER, name VARCHAR(100), alias VARCHAR(250),
                             link VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
    DECLARE pos INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    SELECT COALESCE(MAX(FieldPosition), 0) + 10000000 FROM LayerFields
      WHERE RecordIndex = :layerId INTO :pos;
    INSERT INTO LayerFields (ID, RecordIndex, FieldName, DisplayLabel, DBName, FieldType,
                             FieldRole, FieldSize, ClsName, LinkedName, AggregationType, ReadOnly,
                             Required, Hidden, FieldPosition)
      VALUES (:id, :layerId, :name, :name, '', 14, -1, 0, :alias, :link, 2, 0, 0, 0, :pos);
    RETURN id;
  END
  DECLARE FUNCTION AddSetting(style INTEGER, layer INTEGER, name VARCHAR(250), val VARCHAR(250))
    RETURNS INTEGER AS
  BEGIN
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :layer, :style, :name, :val);
    RETURN 0;
  END
  DECLARE FUNCTION AddStyle(layer INTEGER, sheet INTEGER, name VARCHAR(250)) RETURNS INTEGER AS
    DECLARE id INTEGER;
  BEGIN
    id = GEN_ID(G_Shared, 1);
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00) VALUES (:id, :layer, :name, :sheet);
    RETURN id;
  END
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Закон.Данные.ПроектыЗаконов' INTO :bills;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Стили.ОписаниеСтилевыхТаблиц' INTO :sheets;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Стили.ОписаниеСтилей' INTO :styles;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Стили.ОписаниеНастроек' INTO :ssettings;
  SELECT ID FROM Layers WHERE Alias = 'Закон.ТекстыДокументов.ТипыЭлементов' INTO :types;
  SELECT ID FROM Layers WHERE Alias = 'Закон.ТекстыДокументов.ТипыЭлементовПодчиненность'
    INTO :nesting;
  x = AddField(:bills, 'AcceptDate', 'DATEFIELD00', 11, 2, 0);

  -- The structure rows of every text (the fields and storage of the editor's tests).
  structure = AddLayer('Закон.ТекстыДокументов.Структура', 'Структура текстов законов');
  x = AddField(:structure, 'ID', 'ID', 1, 0, 0);
  x = AddField(:structure, 'LayerRef', 'LayerRef', 1, 0, 0);
  x = AddField(:structure, 'ИД', 'INTFIELD00', 1, 2, 0);
  x = AddField(:structure, 'ИДТекста', 'INTFIELD05', 1, 2, 0);
  x = AddField(:structure, 'ИДЗаглавногоЭлемента', 'INTFIELD04', 1, 2, 0);
  x = AddField(:structure, 'ПорядокЭлемента', 'STRFIELD00', 3, 2, 250);
  x = AddField(:structure, 'ИмяТипаЭлемента', 'STRFIELD01', 3, 2, 250);
  x = AddField(:structure, 'ИДТипаЭлемента', 'INTFIELD07', 1, 2, 0);
  x = AddField(:structure, 'ИмяЭлемента', 'STRFIELD03', 3, 2, 250);
  x = AddField(:structure, 'НомерЭлемента', 'INTFIELD01', 1, 2, 0);
  x = AddField(:structure, 'НомерПодпункта', 'INTFIELD02', 1, 2, 0);
  x = AddField(:structure, 'ИмяСтиля', 'STRFIELD02', 3, 2, 250);
  x = AddField(:structure, 'ИДСтилевойТаблицы', 'INTFIELD03', 1, 2, 0);
  x = AddField(:structure, 'ДанныеЭлемента', 'BLOB1', 16, 2, 0);
  x = AddField(:structure, 'LockFlag', 'INTFIELD06', 1, 2, 0);

  texts = AddLayer('Закон.ТекстыДокументов.Тексты', 'Тексты законов');
  x = AddField(:texts, 'ID', 'ID', 1, 0, 0);
  x = AddField(:texts, 'LayerRef', 'LayerRef', 1, 0, 0);
  x = AddField(:texts, 'ИД', 'INTFIELD00', 1, 1, 0);
  x = AddField(:texts, 'ИмяДокумента', 'STRFIELD01', 3, 2, 250);
  x = AddField(:texts, 'ИмяТекста', 'STRFIELD02', 3, 2, 250);
  x = AddField(:texts, 'ИмяСтилевойТаблицы', 'STRFIELD00', 3, 2, 250);
  x = AddField(:texts, 'ИДСтилевойТаблицы', 'INTFIELD01', 1, 2, 0);
  x = AddField(:texts, 'СвойстваДокумента', 'BLOB1', 16, 2, 0);
  x = AddField(:texts, 'ШапкаДокумента', 'BLOB2', 16, 2, 0);
  x = AddDetail(:texts, 'Структура', 'Закон.ТекстыДокументов.Структура', 'ИДТекста=ИД');
  x = AddDetail(:bills, 'ТекстЗакона', 'Закон.ТекстыДокументов.Тексты', 'ИД=ИД');

  headers = AddLayer('Закон.ТекстыДокументов.Заголовки', 'Заголовки текстов законов');
  x = AddField(:headers, 'ID', 'ID', 1, 0, 0);
  x = AddField(:headers, 'LayerRef', 'LayerRef', 1, 0, 0);
  x = AddField(:headers, 'ИД', 'INTFIELD00', 1, 1, 0);
  x = AddField(:headers, 'ШапкаДокумента', 'BLOB1', 16, 2, 0);

  -- The bill's style sheet: the template of each style and its numbering.
  sheet = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00)
    VALUES (:sheet, :sheets, 'Закон.ТекстыДокументов.ТаблицаСтилейЗакон');
  style = AddStyle(:styles, :sheet, 'Статья');
  x = AddSetting(:style, :ssettings, 'ШаблонТекста', 'Статья <N>. ');
  x = AddSetting(:style, :ssettings, 'СтильНомера', 'Статья');
  x = AddSetting(:style, :ssettings, 'РазделительНомера', '.');
  x = AddSetting(:style, :ssettings, 'ТипНумерации', 'Арабская');
  x = AddSetting(:style, :ssettings, 'АвтоВставкаАбзаца', '1');
  x = AddSetting(:style, :ssettings, 'Именительный', 'статья');
  x = AddSetting(:style, :ssettings, 'Родительный', 'статьи');
  x = AddSetting(:style, :ssettings, 'Дательный', 'статье');
  x = AddSetting(:style, :ssettings, 'Винительный', 'статью');
  x = AddSetting(:style, :ssettings, 'Творительный', 'статьей');
  x = AddSetting(:style, :ssettings, 'Предложный', 'статье');
  x = AddSetting(:style, :ssettings, 'Род', 'Женский');
  x = AddSetting(:style, :ssettings, 'СпособВыводаЧисла', 'Цифрами');
  style = AddStyle(:styles, :sheet, 'Часть');
  x = AddSetting(:style, :ssettings, 'ШаблонТекста', '<N>. ');
  x = AddSetting(:style, :ssettings, 'ТипНумерации', 'Арабская');
  x = AddSetting(:style, :ssettings, 'Именительный', 'часть');
  x = AddSetting(:style, :ssettings, 'Родительный', 'части');
  x = AddSetting(:style, :ssettings, 'Дательный', 'части');
  x = AddSetting(:style, :ssettings, 'Винительный', 'часть');
  x = AddSetting(:style, :ssettings, 'Творительный', 'частью');
  x = AddSetting(:style, :ssettings, 'Предложный', 'части');
  x = AddSetting(:style, :ssettings, 'Род', 'Женский');
  x = AddSetting(:style, :ssettings, 'СпособВыводаЧисла', 'Цифрами');
  style = AddStyle(:styles, :sheet, 'Пункт');
  x = AddSetting(:style, :ssettings, 'ШаблонТекста', '<N>) ');
  x = AddSetting(:style, :ssettings, 'ТипНумерации', 'Арабская');
  x = AddSetting(:style, :ssettings, 'РазделительНомера', ')');
  x = AddSetting(:style, :ssettings, 'Именительный', 'пункт');
  x = AddSetting(:style, :ssettings, 'Родительный', 'пункта');
  x = AddSetting(:style, :ssettings, 'Дательный', 'пункту');
  x = AddSetting(:style, :ssettings, 'Винительный', 'пункт');
  x = AddSetting(:style, :ssettings, 'Творительный', 'пунктом');
  x = AddSetting(:style, :ssettings, 'Предложный', 'пункте');
  x = AddSetting(:style, :ssettings, 'Род', 'Мужской');
  x = AddSetting(:style, :ssettings, 'СпособВыводаЧисла', 'Цифрами');
  style = AddStyle(:styles, :sheet, 'Абзац');
  x = AddSetting(:style, :ssettings, 'ШаблонТекста', '');
  x = AddSetting(:style, :ssettings, 'Именительный', 'абзац');
  x = AddSetting(:style, :ssettings, 'Родительный', 'абзаца');
  x = AddSetting(:style, :ssettings, 'Род', 'Мужской');

  -- The element type "Абзац" under articles, parts and points; articles at the top level.
  paragraph = GEN_ID(G_Shared, 1);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00) VALUES (:paragraph, :types, 'Абзац');
  FOR SELECT ID FROM LayerData WHERE LayerRef = :types
      AND STRFIELD00 IN ('Статья', 'Часть', 'Пункт') INTO :head DO
    INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
      VALUES (GEN_ID(G_Shared, 1), :nesting, :head, :paragraph);
  SELECT ID FROM LayerData WHERE LayerRef = :types AND STRFIELD00 = 'Статья' INTO :head;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :nesting, NULL, :head);

  -- The bills in the demo workplace's list, entry 7.
  SELECT d.ID FROM LayerData d JOIN Layers l ON l.ID = d.LayerRef
    WHERE l.Alias = 'Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест'
      AND d.STRFIELD00 = 'Демо.РабочееМесто' INTO :wp;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Интерфейсы.РабочиеМеста.ИнтерфейсыРабочегоМеста'
    INTO :entries;
  INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00,
                         STRFIELD01)
    VALUES (GEN_ID(G_Shared, 1), :entries, :wp, 7, 0, 7, 'Тексты законов',
            'Закон.Данные.ПроектыЗаконов');
END^

-- The bill parameter of a layer edited by amendments ("ПоправкиКЗакону"): its pick list of the
-- bills, captions shown and identifiers stored, the amendments of the chosen bill as its children
-- (connected after the pick list, which turns the chosen caption into the bill's identifier) and
-- its result; the state of the requests and the switch of the source data give their values.
EXECUTE BLOCK AS
  DECLARE kinds INTEGER;
  DECLARE controllers INTEGER;
  DECLARE params INTEGER;
  DECLARE connections INTEGER;
  DECLARE kind INTEGER;
  DECLARE handler INTEGER;
  DECLARE x INTEGER;
  DECLARE kindName VARCHAR(250);
  DECLARE handlerName VARCHAR(250);
  DECLARE eventName VARCHAR(250);
BEGIN
  SELECT ID FROM Layers WHERE Alias = 'Платформа.ПараметрыОграничений.Параметр.Описание'
    INTO :kinds;
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :kinds, 'Платформа.ПараметрыОграничений.Параметр.ПоправкиКЗакону', 'ПоправкиКЗакону', 'Поправки к закону', 0, 1, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :kinds, 'Платформа.ПараметрыОграничений.Параметр.Состояние', 'Состояние', 'Состояние', 0, 0, 0);
  INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, INTFIELD06, INTFIELD03, INTFIELD04)
    VALUES (GEN_ID(G_Shared, 1), :kinds, 'Платформа.ПараметрыОграничений.Параметр.ИсходныеДанные', 'ИсходныеДанные', 'Исходные данные', 5, 0, 0);
  UPDATE LayerData SET INTFIELD00 = 0, INTFIELD01 = 0, INTFIELD02 = 0, INTFIELD05 = 1
    WHERE LayerRef = :kinds AND STRFIELD00 IN ('Платформа.ПараметрыОграничений.Параметр.ПоправкиКЗакону',
      'Платформа.ПараметрыОграничений.Параметр.Состояние', 'Платформа.ПараметрыОграничений.Параметр.ИсходныеДанные');
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеКонтроллеров'
    INTO :controllers;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Контроллеры.ОписаниеПараметров' INTO :params;
  SELECT ID FROM Layers WHERE Alias = 'Платформа.Компоненты.ОписаниеПодключенийОбработчиков'
    INTO :connections;
  FOR SELECT TRIM(Kind), TRIM(Controller), TRIM(EventName) FROM (
        SELECT 1 AS N, 'Состояние' AS Kind, 'Платформа.ПараметрыОграничений.Параметр.СтрокаПолучитьРезультат' AS Controller, 'ПолучитьРезультат' AS EventName FROM RDB$DATABASE
        UNION ALL SELECT 2, 'ИсходныеДанные', 'Платформа.ПараметрыОграничений.Параметр.ФлагПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE
        UNION ALL SELECT 3, 'ПоправкиКЗакону', 'Платформа.ПараметрыОграничений.Параметр.Поправки.ИнициализироватьПараметр', 'ДоИнициализации' FROM RDB$DATABASE
        UNION ALL SELECT 4, 'ПоправкиКЗакону', 'Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеПоВыпадющемуСписку', 'ПолучитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 5, 'ПоправкиКЗакону', 'Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеПоВыпадющемуСписку', 'УстановитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 6, 'ПоправкиКЗакону', 'Платформа.ПараметрыОграничений.Параметр.Поправки.УстановитьЗначение', 'УстановитьЗначение' FROM RDB$DATABASE
        UNION ALL SELECT 7, 'ПоправкиКЗакону', 'Платформа.ПараметрыОграничений.Параметр.Поправки.ПолучитьРезультат', 'ПолучитьРезультат' FROM RDB$DATABASE)
      ORDER BY N
      INTO :kindName, :handlerName, :eventName DO
  BEGIN
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :kinds
      AND STRFIELD00 = 'Платформа.ПараметрыОграничений.Параметр.' || :kindName INTO :kind;
    handler = NULL;
    SELECT MIN(ID) FROM LayerData WHERE LayerRef = :controllers AND STRFIELD00 = :handlerName
      INTO :handler;
    IF (handler IS NULL) THEN
    BEGIN
      handler = GEN_ID(G_Shared, 1);
      INSERT INTO LayerData (ID, LayerRef, STRFIELD00, INTFIELD00, INTFIELD01)
        VALUES (:handler, :controllers, :handlerName, 0, 0);
      INSERT INTO LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, INTFIELD02)
        VALUES (GEN_ID(G_Shared, 1), :params, :handler, 'Параметр', 'Variant', 0, 0);
    END
    INSERT INTO LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, INTFIELD00, STRFIELD02, INTFIELD01, INTFIELD02)
      VALUES (GEN_ID(G_Shared, 1), :connections, '', '', :kind, :eventName, :handler, 0);
  END
END^

-- The configured interface's enumeration columns: the values' numbers by name, and their bits as a
-- set of names (bit i for the value 2^i).
EXECUTE BLOCK AS
  DECLARE numbers INTEGER;
  DECLARE bits INTEGER;
BEGIN
  numbers = GEN_ID(G_Shared, 1);
  INSERT INTO Enums (ID, Name) VALUES (:numbers, 'Базовые числа');
  INSERT INTO EnumValues (ID, EnumRef, Val, Name)
    SELECT GEN_ID(G_Shared, 1), :numbers, v.Val, v.Name
      FROM (SELECT 0 AS Val, 'ноль' AS Name FROM RDB$DATABASE
            UNION ALL SELECT 1, 'один' FROM RDB$DATABASE
            UNION ALL SELECT 2, 'два' FROM RDB$DATABASE
            UNION ALL SELECT 3, 'три' FROM RDB$DATABASE
            UNION ALL SELECT 4, 'четыре' FROM RDB$DATABASE
            UNION ALL SELECT 5, 'пять' FROM RDB$DATABASE
            UNION ALL SELECT 6, 'шесть' FROM RDB$DATABASE
            UNION ALL SELECT 7, 'семь' FROM RDB$DATABASE) v;
  bits = GEN_ID(G_Shared, 1);
  INSERT INTO Enums (ID, Name) VALUES (:bits, 'Биты значения');
  INSERT INTO EnumValues (ID, EnumRef, Val, Name)
    SELECT GEN_ID(G_Shared, 1), :bits, v.Val, v.Name
      FROM (SELECT 1 AS Val, 'бит 0' AS Name FROM RDB$DATABASE
            UNION ALL SELECT 2, 'бит 1' FROM RDB$DATABASE
            UNION ALL SELECT 4, 'бит 2' FROM RDB$DATABASE) v;
END^

SET TERM ; ^
