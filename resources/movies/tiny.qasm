; The smallest useful movie: one red square on a grey stage, stopped on its only frame.
; Built into vx_resources to show the build-time movie pipeline working.
movie compressed version=8 rect=0,4000,0,3000 rate=12
background #808080
shape 1 form=1 bounds=0,1000,0,1000
  fill solid #FF0000
  style move=0,0 fill0=1
  edge 1000 0
  edge 0 1000
  edge -1000 0
  edge 0 -1000
end
place2 1 id=1 translate=1500,1000 name="square"
script
  ClipStop
end
frame
