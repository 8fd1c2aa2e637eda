; The content the loader example loads: a striped panel, and a greeting its first frame sets.
movie version=8 rect=0,3000,0,2000 rate=12
shape 1 form=3 bounds=0,3000,0,2000
  fill solid #3070C0FF
  fill solid #60A0E0FF
  style move=0,0 fill0=1
  edge 3000 0
  edge 0 1000
  edge -3000 0
  edge 0 -1000
  style move=0,1000 fill0=2
  edge 3000 0
  edge 0 1000
  edge -3000 0
  edge 0 -1000
end
place2 1 id=1
script
  push "greeting" "hello from the panel"
  VarWrite
  push "panel: first frame, parent " "_parent"
  VarRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
