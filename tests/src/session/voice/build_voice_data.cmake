# Builds the reduced English model set and the suite data into OUT with the
# trainer and the suite-data tool of this build tree, once per test run: a
# stamp of the tools and the descriptions they read lets a second run with
# nothing changed reuse the files.
#   cmake -DTRAIN=... -DVOICE_DATA=... -DTRAIN_DATA=... -DSUITE_DATA=... -DOUT=... -P build_voice_data.cmake
foreach(var TRAIN VOICE_DATA TRAIN_DATA SUITE_DATA OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_voice_data: ${var} is not set")
  endif()
endforeach()

set(_stamp "")
file(GLOB _inputs ${TRAIN_DATA}/*.txt ${SUITE_DATA}/*.txt)
list(SORT _inputs)
foreach(_file ${TRAIN} ${VOICE_DATA} ${_inputs})
  file(SHA256 ${_file} _hash)
  string(APPEND _stamp "${_hash} ${_file}\n")
endforeach()
execute_process(COMMAND espeak-ng --version OUTPUT_VARIABLE _espeak)
execute_process(COMMAND sox --version OUTPUT_VARIABLE _sox)
string(APPEND _stamp "${_espeak}${_sox}")

set(_files lvr_enus.bin str_enus.bin img_enus.bin prm_enus.bin dvk_config_gen.bin)
set(_present TRUE)
foreach(_f ${_files})
  if(NOT EXISTS ${OUT}/${_f})
    set(_present FALSE)
  endif()
endforeach()
if(_present AND EXISTS ${OUT}/stamp.txt)
  file(READ ${OUT}/stamp.txt _old)
  if(_old STREQUAL _stamp)
    message(STATUS "build_voice_data: ${OUT} is up to date")
    return()
  endif()
endif()

file(REMOVE ${OUT}/stamp.txt)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${TRAIN} --data ${TRAIN_DATA} --settings ${TRAIN_DATA}/settings-ci.txt --jobs 3
                        --out ${OUT}/lvr_enus.bin
                RESULT_VARIABLE _status OUTPUT_FILE ${OUT}/training.log ERROR_FILE ${OUT}/training.err)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "build_voice_data: the trainer failed (${_status}); see ${OUT}/training.log")
endif()
execute_process(COMMAND ${VOICE_DATA} --data ${SUITE_DATA} --out ${OUT} --jobs 3
                RESULT_VARIABLE _status OUTPUT_FILE ${OUT}/suite-data.log ERROR_FILE ${OUT}/suite-data.err)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "build_voice_data: the suite-data tool failed (${_status}); see ${OUT}/suite-data.log")
endif()
file(WRITE ${OUT}/stamp.txt "${_stamp}")
message(STATUS "build_voice_data: built ${OUT}")
