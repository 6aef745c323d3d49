# The floors of the source tree, lowest first. A file includes only headers of its own floor and
# of floors below it; a library links only libraries of its own floor and below. What a lower
# floor needs of a higher one it reaches through an interface declared low (platform/events for
# layers, views and forms; platform/host for host services) and an object registered from above.
# A file belongs to the longest folder of this list its path starts with. Test programs, test
# support (tests/, testing/) and benchmarks use the whole system and are not checked.
set(QUILLON_FLOORS
    # The platform's Qt-free stand-ins (libplatform.so).
    platform/core
    platform/com
    platform/events
    platform/dataset
    platform/sql
    platform/host
    platform/crypto
    platform/net
    platform/controls
    platform/xml
    platform/word
    platform
    # The formula editor's text work, free of the subsystems (its window is right above the
    # controls).
    designer/formulas
    # The subsystems (libquillon.so), each above what it builds on.
    layer-model
    controllers
    layer-data
    # The layer runtime (libquillon.so's layer_runtime), by its subfolders, in the order to read
    # them. The rights-service interface and the condition controllers at the bottom, then the
    # layers manager. The layer object and its customizer include each other: they form one floor,
    # named by the runtime's own folder. What the manager needs of them goes through its
    # connectors (RegistrationList.h), which the layer's floor installs. Above them the subfolders
    # that reach them only downwards: what the layer and the manager need of them goes through
    # interfaces of layer-runtime/layer (LayerKind.h, LayerSetUp.h) and layer-runtime/manager
    # (LayersManagerPart.h, PrototypeConnector.h), installed by the start-up when libquillon.so
    # loads. The amendment handlers (layer-runtime/modifications) come above
    # versions, which they use, and reach the manager's standard connections through a prototype
    # connector.
    layer-runtime/conditions
    layer-runtime/manager
    layer-runtime
    layer-runtime/references
    layer-runtime/save
    layer-runtime/versions
    layer-runtime/modifications
    layer-runtime/solver
    layer-runtime/natural-keys
    layer-runtime/registers
    layer-runtime/control
    layer-controllers
    workflow
    handbooks
    exchange
    com-face
    views
    layer-forms
    amendments
    params
    amendments/tables
    # The layer designer: its controllers of the layer descriptions.
    designer
    # The start-up list knows every subsystem above.
    startup
    # The law-text plug-in (libscrivel.so), loaded after the start-up by the extension loader.
    law-text
    # The Qt libraries: the controls, then each subsystem's windows.
    platform/ui
    designer/formulas/ui
    layer-runtime/ui
    views/ui
    layer-forms/ui
    designer/ui
    params/ui
    workflow/ui
    handbooks/ui
    com-face/ui
    amendments/ui
    # The library of the workplace's forms (liblayers.so), over the controls; the law-text
    # windows after it.
    interface-forms
    law-text/ui
    # The program and its window plug-in.
    host)

# quillon_floor_of(PATH OUT): the floor index of a repository-relative PATH (-1: in no floor).
function(quillon_floor_of path out)
  set(best -1)
  set(best_length 0)
  set(index 0)
  foreach(folder IN LISTS QUILLON_FLOORS)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${folder}/" AND length GREATER best_length)
      set(best ${index})
      set(best_length ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()
