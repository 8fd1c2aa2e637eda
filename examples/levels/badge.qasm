; An old version 5 badge, loaded into level 2: it reads the shell's title by a slash
; path and shows where it sits; the shell later loads news variables into its level.
movie version=5 rect=0,8000,0,6000 rate=12
shape 1 form=1 bounds=0,1600,0,1600
  fill solid #E08020
  style move=0,0 fill0=1
  edge 1600 0
  edge 0 1600
  edge -1600 0
  edge 0 -1600
end
place2 1 id=1 translate=6000,4000
script
  push "badge (version 5): title "
  push "_level0:title"
  VarRead
  ValueAdd
  push ", at "
  ValueAdd
  push ""
  push 11
  PropRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
